// Container files: load, the header walk and probe on any bytes. The walk
// must agree with load on the result and on every chunk.
#include "formats/chunkfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString path = fuzz::writeScratch(input);
    ChunkFile loaded;
    const int r = loaded.load(path);
    ChunkFile walked;
    QVector<ChunkSpan> spans;
    fuzz::check(walked.scan(path, &spans) == r, "scan and load give the same result");
    fuzz::check(spans.size() == loaded.chunks.size(), "scan and load see the same chunks");
    for (int i = 0; i < spans.size(); ++i) {
        const ChunkSpan &s = spans.at(i);
        fuzz::check(s.tag == loaded.chunks.at(i).tag, "same tag");
        fuzz::check(input.mid(int(s.offset), int(s.size)) == loaded.chunks.at(i).data, "span points at the data");
    }
    ChunkFile().probe(path);
    loaded.chunkListText();
    loaded.firmwareList();
    return 0;
}
