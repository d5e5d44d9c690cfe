// Keeps the arrows of the source tree pointing one way: a logic folder never
// includes a widget header or a view, a lower subsystem never includes a
// higher one, and inside can/ the subfolders stay below the handler.
#include "support/testpaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Subsystems from the bottom up; folders of one rank know nothing of each other.
// The Bluetooth tools sit above the CAN tools: the Kavri user settings form is
// one form for both links. The shared widgets are a view folder of their own,
// below the pages of every subsystem and above core only.
const QHash<QString, int> kRank{
    {"core", 0},     {"widgets", 1}, {"formats", 1},  {"can", 2},       {"store", 2}, {"web", 3},
    {"logview", 3},  {"cantools", 4}, {"wifi", 4},      {"bluetooth", 5}, {"app", 6},
};

// Inside can/: the identifier header under everything, the link pieces, the
// layers built on the transport, and the handler on top.
const QHash<QString, int> kCanRank{
    {"canid.h", -1}, {"adapters", 0}, {"transport", 0}, {"messages", 0},
    {"registers", 1}, {"firmware", 1}, {"", 2},
};

// Where a file sits below src/: its subsystem, the subfolder inside it (""
// for files at the folder's top, "canid.h" for that one header), and whether
// it is a view (a ui/ folder, the shared widgets or the program's own folder).
struct Place {
    QString folder;
    QString sub;
    bool ui = false;
    bool shared = false;
    bool app = false;
};

Place placeOf(const QString &path)
{
    const QStringList parts = path.split('/');
    Place p;
    p.folder = parts.value(0);
    if (parts.size() > 2)
        p.sub = parts.at(1);
    else if (path == QLatin1String("can/canid.h"))
        p.sub = "canid.h";
    p.shared = p.folder == QLatin1String("widgets");
    p.app = p.folder == QLatin1String("app");
    p.ui = parts.contains(QStringLiteral("ui")) || p.shared || p.app;
    return p;
}

bool isWidgetHeader(const QString &name)
{
    static const QString dir = QLibraryInfo::location(QLibraryInfo::HeadersPath) + "/QtWidgets/";
    if (name.startsWith(QLatin1String("QtWidgets")) || name.startsWith(QLatin1String("ui_")))
        return true;
    return name.startsWith('Q') && !name.contains('/') && QFileInfo::exists(dir + name);
}

// Why file (below src/) may not include header, or an empty text when it may.
QString verdict(const QString &file, const QString &header, bool angled)
{
    const Place from = placeOf(file);
    if (!kRank.contains(from.folder))
        return "a folder the house does not know";
    if (angled || header.startsWith(QLatin1String("ui_")))
        return !from.ui && isWidgetHeader(header) ? "a logic file includes a widget header" : QString();

    if (!header.contains('/'))
        return QString(); // beside the file itself
    const Place to = placeOf(header);
    if (!kRank.contains(to.folder))
        return QString(); // not one of ours (a test or generated header)

    if (from.app)
        return QString(); // the program sees everything
    if (to.app)
        return "a file below the program includes the program";
    if (from.shared) {
        if (to.shared || (!to.ui && kRank[to.folder] < kRank[from.folder]))
            return QString();
        return "the shared widgets include a page or a folder above them";
    }
    if (from.ui) {
        if (to.folder == from.folder || to.shared || kRank[to.folder] < kRank[from.folder])
            return QString();
        return "a view includes a folder above its own";
    }
    if (to.ui)
        return "a logic file includes a view";
    if (to.folder != from.folder)
        return kRank[to.folder] < kRank[from.folder] ? QString() : "a subsystem includes one not below it";
    if (from.folder != QLatin1String("can") || to.sub == from.sub)
        return QString();
    if (!kCanRank.contains(from.sub) || !kCanRank.contains(to.sub))
        return "a can/ subfolder the house does not know";
    return kCanRank[to.sub] < kCanRank[from.sub] ? QString() : "a can/ part includes one not below it";
}

// A friend that names a test lets the test reach past what a user or a seam
// offers, and every rename inside the class then breaks it.
bool befriendsATest(const QString &text)
{
    static const QRegularExpression friendOf(
        QStringLiteral("\\bfriend\\s+(?:class\\s+|struct\\s+)?((?:\\w+::)*\\w+)\\s*;"));
    static const QRegularExpression testName(QStringLiteral("Test|tst_|[Tt]ests?::"));
    auto m = friendOf.globalMatch(text);
    while (m.hasNext())
        if (m.next().captured(1).contains(testName))
            return true;
    return false;
}

// Every include of every source below root that breaks a rule, as
// "file: include: why"; a friend that names a test as "file: friend: why".
QStringList violations(const QString &root)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"),
                                            QRegularExpression::MultilineOption);
    QStringList out;
    QDirIterator it(root, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = QDir(root).relativeFilePath(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            out << file + ": unreadable";
            continue;
        }
        const QString text = QString::fromUtf8(f.readAll());
        if (befriendsATest(text))
            out << file + ": friend: a test is named a friend";
        auto m = include.globalMatch(text);
        while (m.hasNext()) {
            const auto match = m.next();
            const QString why = verdict(file, match.captured(2), match.captured(1) == QLatin1String("<"));
            if (!why.isEmpty())
                out << file + ": " + match.captured(2) + ": " + why;
        }
    }
    out.sort();
    return out;
}

} // namespace

class TestHouse : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void sourceTreeKeepsTheRules();
};

void TestHouse::rules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("logic, Qt core header") << "store/a.cpp" << "#include <QSqlQuery>" << true;
    QTest::newRow("logic, widget header") << "store/a.cpp" << "#include <QWidget>" << false;
    QTest::newRow("logic, widget module") << "can/adapters/a.h" << "#include <QtWidgets/QDialog>" << false;
    QTest::newRow("logic, generated form") << "web/a.cpp" << "#include \"ui_page.h\"" << false;
    QTest::newRow("view, widget header") << "web/ui/page.cpp" << "#include <QDialog>" << true;
    QTest::newRow("program, widget header") << "app/mainwindow.h" << "#include <QMainWindow>" << true;
    QTest::newRow("lower subsystem") << "store/a.cpp" << "#include \"formats/chunkfile.h\"" << true;
    QTest::newRow("higher subsystem") << "formats/a.cpp" << "#include \"can/canid.h\"" << false;
    QTest::newRow("peer subsystem") << "store/a.cpp" << "#include \"can/canid.h\"" << false;
    QTest::newRow("core includes the program") << "core/a.h" << "#include \"app/mainwindow.h\"" << false;
    QTest::newRow("logic includes its own view") << "web/a.h" << "#include \"web/ui/page.h\"" << false;
    QTest::newRow("logic includes shared widgets") << "wifi/a.h" << "#include \"widgets/gauge.h\"" << false;
    QTest::newRow("view includes its logic") << "web/ui/page.h" << "#include \"web/client.h\"" << true;
    QTest::newRow("view includes shared widgets") << "cantools/ui/d.h" << "#include \"widgets/gauge.h\"" << true;
    QTest::newRow("view includes lower logic") << "cantools/ui/d.h" << "#include \"can/canhandler.h\"" << true;
    QTest::newRow("view includes a higher folder") << "web/ui/page.h" << "#include \"wifi/q44.h\"" << false;
    QTest::newRow("view includes the program") << "web/ui/page.h" << "#include \"app/mainwindow.h\"" << false;
    QTest::newRow("shared widgets include a page") << "widgets/g.h" << "#include \"web/ui/page.h\"" << false;
    QTest::newRow("shared widgets include core") << "widgets/g.h" << "#include \"core/valuerecords.h\"" << true;
    QTest::newRow("shared widgets include each other") << "widgets/g.h" << "#include \"widgets/flowlayout.h\"" << true;
    QTest::newRow("shared widgets, widget header") << "widgets/g.cpp" << "#include <QLabel>" << true;
    QTest::newRow("shared widgets include a subsystem") << "widgets/g.h" << "#include \"can/canid.h\"" << false;
    QTest::newRow("shared widgets include the program") << "widgets/g.h" << "#include \"app/mainwindow.h\"" << false;
    QTest::newRow("logic includes the program") << "bluetooth/a.h" << "#include \"app/portlist.h\"" << false;
    QTest::newRow("top view includes the program") << "bluetooth/ui/v.h" << "#include \"app/startup.h\"" << false;
    QTest::newRow("program includes a page") << "app/mainwindow.cpp" << "#include \"wifi/ui/d.h\"" << true;
    QTest::newRow("can part includes identifiers") << "can/messages/a.h" << "#include \"can/canid.h\"" << true;
    QTest::newRow("registers on the transport") << "can/registers/a.h" << "#include \"can/transport/can_base.h\"" << true;
    QTest::newRow("transport includes the handler") << "can/transport/a.h" << "#include \"can/canhandler.h\"" << false;
    QTest::newRow("transport includes registers") << "can/transport/a.h" << "#include \"can/registers/r.h\"" << false;
    QTest::newRow("firmware includes registers") << "can/firmware/a.h" << "#include \"can/registers/r.h\"" << false;
    QTest::newRow("handler includes every part") << "can/canhandler.h" << "#include \"can/firmware/f.h\"" << true;
    QTest::newRow("friend names a test") << "app/w.h" << "class W { friend class TestWindow; };" << false;
    QTest::newRow("friend names a test support") << "app/w.h" << "class W { friend struct tst_support::Parts; };" << false;
    QTest::newRow("friend names a test, no keyword") << "can/a.h" << "class A { friend TestA; };" << false;
    QTest::newRow("friend operator") << "can/a.h" << "class A { friend bool operator==(A, A); };" << true;
    QTest::newRow("friend of a non-test") << "can/a.h" << "class A { friend class Builder; };" << true;
    QTest::newRow("unknown folder") << "gadgets/a.h" << "#include <QString>" << false;
}

void TestHouse::rules()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(bool, allowed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#pragma once\n#include <cstdint>\n" + line.toUtf8() + "\n");
    f.close();
    const QStringList found = violations(root.path());
    QVERIFY2(found.isEmpty() == allowed, qPrintable(found.join('\n')));
}

void TestHouse::sourceTreeKeepsTheRules()
{
    const QString src = QStringLiteral(DORVANIK_SOURCE_DIR "/src");
    QVERIFY(QFileInfo(src + "/core").isDir());
    const QStringList found = violations(src);
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

QTEST_GUILESS_MAIN(TestHouse)
#include "tst_house.moc"
