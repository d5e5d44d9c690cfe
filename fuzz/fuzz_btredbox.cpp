// The redbox download parser on the lines a unit sends during a log
// download: the progress it reports stays within 0..100, the data it holds
// within its cap, and a log that ends leaves at most one file, a whole
// container that loads.
#include "bluetooth/btredboxparser.h"
#include "formats/chunkfile.h"
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString folder()
{
    static const QString path = fuzz::scratchPath() + QStringLiteral(".d");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());

    BtRedboxParser parser;
    parser.m_folder = folder();
    int badProgress = 0;
    QObject::connect(&parser, &BtRedboxParser::eventRedboxFileStatus, [&](const QString &, int progress) {
        if (progress < 0 || progress > 100)
            ++badProgress;
    });
    QObject::connect(&parser, &BtRedboxParser::eventRedboxFileBlock, [&](int percent) {
        if (percent < 0 || percent > 100)
            ++badProgress;
    });
    int ends = 0;
    QObject::connect(&parser, &BtRedboxParser::eventRedboxFileUpdate, [&] { ++ends; });

    // A line "!" stands for the dialog asking for the next log.
    parser.request_redbox_file(5);
    for (const QByteArray &line : input.split('\n')) {
        if (line == "!")
            parser.request_redbox_file(5);
        else
            parser.handleWriteData(line.trimmed());
        fuzz::check(parser.m_data.size() <= BtRedboxParser::MaxLogBytes, "log data within its cap");
    }
    fuzz::check(badProgress == 0, "progress within 0..100");
    const QStringList files = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    fuzz::check(files.size() <= ends, "at most one file per ended log");
    // What is written is a whole container: the origin text, then the events.
    for (const QString &name : files) {
        fuzz::check(name.endsWith(QLatin1String(".hvrb")), "only log files are written");
        ChunkFile f;
        fuzz::check(f.load(QDir(folder()).filePath(name)) == 0, "a written log loads");
        fuzz::check(f.chunks.size() == 2 && f.chunks.at(0).tag == ChunkTag::TEXT && f.chunks.at(1).tag == ChunkTag::EVG2,
                    "a written log holds its text and its events");
    }
    return 0;
}
