// Start-up before the window: the program's style, the data folders and the
// agreement gate, run in process with the dialogs answered on the event loop.
#include "app/agreement.h"
#include "app/appstyle.h"
#include "app/startup.h"
#include "core/cryptkeys.h"
#include "core/crypttext.h"
#include "support/testpaths.h"
#include "support/ui/modaldriver.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::ModalDriver;

namespace {

const QString EulaTitle = QStringLiteral("End User License Agreement");
const QString FolderError = QStringLiteral("Error creating data folders\nPlease contact Halvoryn at support@halvoryn.invalid");
const QString FinalError = QStringLiteral("Error - Can not create data folders!!!");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeCodecFile(const QString &path, const QByteArray &plain)
{
    CryptText codec;
    codec.setData(plain);
    QCOMPARE(codec.saveFile(path), 0);
}

// Python's cryptography reads the file back: Base64 lines, AES-128-CBC with
// the codec's key and IV (handed over on stdin), zero fill cut off.
QByteArray decodeWithPython(const QString &path)
{
    const QByteArray script =
        "import sys, base64\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "key, iv = (bytes.fromhex(x) for x in sys.stdin.read().split())\n"
        "data = base64.b64decode(b''.join(open(sys.argv[1], 'rb').read().split()))\n"
        "d = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()\n"
        "plain = d.update(data) + d.finalize()\n"
        "sys.stdout.write(plain.split(b'\\0')[0].decode('latin-1'))\n";
    QByteArray out, err;
    const QByteArray keys = CryptKeys::textDefaultKey().toHex() + ' ' + CryptKeys::codecIv().toHex();
    const int rc = testsupport::runProcess(testsupport::python(), {QStringLiteral("-c"), QString::fromLatin1(script), path},
                                           &out, &err, keys);
    if (rc != 0)
        qWarning() << err;
    return out;
}

// Image plugins mapped into this process so far.
QStringList imagePluginsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<maps unreadable>")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            found << QString::fromLatin1(line);
    return found;
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    if (a.availableSizes() != b.availableSizes() || a.availableSizes().isEmpty())
        return false;
    for (const QSize &size : a.availableSizes())
        if (a.pixmap(size).toImage() != b.pixmap(size).toImage())
            return false;
    return true;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // First: it looks at what this process has loaded so far.
    void styleIsFusionWithoutImagePlugins();
    void gateAsksUnlessTagged_data();
    void gateAsksUnlessTagged();
    void acceptStoresTagPythonReadsIt();
    void escapeDeclinesAndLeavesFile();
    void failedWriteAsksAgainNextTime();
    void folderFailures_data();
    void folderFailures();
    void existingFoldersAreKept();
};

void TestStartup::styleIsFusionWithoutImagePlugins()
{
    QVERIFY(imagePluginsLoaded().isEmpty());
    AppStyle style;
    QScopedPointer<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // The menu bar's and the toolbars' extension arrows are the toolkit's
    // own pictures, size for size, read without loading an image plugin.
    const QStyle::StandardPixmap arrows[] = {QStyle::SP_ToolBarHorizontalExtensionButton,
                                             QStyle::SP_ToolBarVerticalExtensionButton};
    QList<QIcon> ours;
    for (QStyle::StandardPixmap sp : arrows)
        ours << style.standardIcon(sp);
    for (const QIcon &icon : ours)
        icon.pixmap(16);
    QVERIFY2(imagePluginsLoaded().isEmpty(), qPrintable(imagePluginsLoaded().join(QLatin1Char('\n'))));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(sameIcon(ours[i], fusion->standardIcon(arrows[i])), qPrintable(QString::number(arrows[i])));
    // Everything else is Fusion's: the right-to-left arrow, another icon, a metric.
    QStyleOption rtl;
    rtl.direction = Qt::RightToLeft;
    QVERIFY(sameIcon(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl),
                     fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl)));
    QVERIFY(sameIcon(style.standardIcon(QStyle::SP_TitleBarCloseButton),
                     fusion->standardIcon(QStyle::SP_TitleBarCloseButton)));
    QCOMPARE(style.pixelMetric(QStyle::PM_ToolBarExtensionExtent),
             fusion->pixelMetric(QStyle::PM_ToolBarExtensionExtent));
    QCOMPARE(style.standardPalette(), fusion->standardPalette());
}

void TestStartup::gateAsksUnlessTagged_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("asks");

    QTest::newRow("missing") << false << QByteArray() << true;
    QTest::newRow("tag") << true << QByteArray("Dorvanik_v1.44") << false;
    QTest::newRow("tag, zero, junk") << true << QByteArray("Dorvanik_v1.44\0junk", 19) << false;
    QTest::newRow("foreign version") << true << QByteArray("Dorvanik_v1.43") << true;
    QTest::newRow("tag with more after it") << true << QByteArray("Dorvanik_v1.44junk") << true;
    QTest::newRow("tag cut short") << true << QByteArray("Dorvanik_v1.4") << true;
    QTest::newRow("empty") << true << QByteArray() << true;
}

void TestStartup::gateAsksUnlessTagged()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, plain);
    QFETCH(bool, asks);

    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/.halvoryn/rb")));
    const QString file = Agreement::filePath(home.path());
    QCOMPARE(file, home.path() + QStringLiteral("/.halvoryn/rb/dorvanik.data"));
    if (present)
        writeCodecFile(file, plain);
    const QByteArray before = readAll(file);

    ModalDriver driver;
    if (asks)
        driver.then(testsupport::clickButtonText(QStringLiteral("DECLINE")));
    QCOMPARE(Startup::prepare(home.path()), asks ? -1 : 0);
    QCOMPARE(driver.seen.size(), asks ? 1 : 0);
    if (asks)
        QVERIFY(driver.seen.first().startsWith(EulaTitle));
    QCOMPARE(readAll(file), before);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestStartup::acceptStoresTagPythonReadsIt()
{
    QTemporaryDir home;
    QString shown;
    ModalDriver driver;
    driver.then(testsupport::inspectThen(
        [&](QWidget *w) {
            auto *text = w->findChild<QPlainTextEdit *>(QStringLiteral("agreementText"));
            shown = text ? text->toPlainText() : QString();
            QVERIFY(text && text->isReadOnly());
        },
        testsupport::clickButtonText(QStringLiteral("ACCEPT"))));
    QCOMPARE(Startup::prepare(home.path()), 0);
    QVERIFY2(shown.size() > 5000, qPrintable(QString::number(shown.size())));

    const QString file = Agreement::filePath(home.path());
    QCOMPARE(decodeWithPython(file), QByteArray("Dorvanik_v1.44"));
    // Base64 lines of at most 64 characters.
    for (const QByteArray &line : readAll(file).split('\n'))
        QVERIFY(line.trimmed().size() <= 64);

    // The next start goes straight through.
    QCOMPARE(Startup::prepare(home.path()), 0);
    QCOMPARE(driver.seen.size(), 1);
}

void TestStartup::escapeDeclinesAndLeavesFile()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/.halvoryn/rb")));
    const QString file = Agreement::filePath(home.path());
    writeCodecFile(file, "Other_v9.99");
    const QByteArray before = readAll(file);

    ModalDriver driver;
    driver.then(testsupport::pressEscape());
    QCOMPARE(Startup::prepare(home.path()), -1);
    QCOMPARE(readAll(file), before);
    QCOMPARE(driver.seen.size(), 1);
}

void TestStartup::failedWriteAsksAgainNextTime()
{
    QTemporaryDir home;
    // A folder where the file should be: the write fails even for root.
    QVERIFY(QDir().mkpath(Agreement::filePath(home.path())));
    ModalDriver driver;
    driver.then(testsupport::clickButtonText(QStringLiteral("ACCEPT")))
        .then(testsupport::clickButtonText(QStringLiteral("ACCEPT")));
    QCOMPARE(Startup::prepare(home.path()), 0);
    QCOMPARE(Startup::prepare(home.path()), 0);
    QCOMPARE(driver.seen.size(), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestStartup::folderFailures_data()
{
    QTest::addColumn<bool>("emptyHome");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("empty home: only the last box") << true << QStringList{FinalError};
    // A plain file where the data root should be: every folder fails, each
    // one names the support address, then the last box. Root ignores
    // permissions, so a file is what makes it fail here.
    QTest::newRow("file named .halvoryn")
        << false << QStringList{FolderError, FolderError, FolderError, FolderError, FinalError};
}

void TestStartup::folderFailures()
{
    QFETCH(bool, emptyHome);
    QFETCH(QStringList, boxes);

    QTemporaryDir home;
    QFile blocker(home.path() + QStringLiteral("/.halvoryn"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ModalDriver driver;
    QStringList texts;
    for (int i = 0; i < boxes.size(); ++i)
        driver.then(testsupport::inspectThen([&](QWidget *w) { texts << testsupport::modalText(w); },
                                             testsupport::clickButton(QMessageBox::Ok)));
    QCOMPARE(Startup::prepare(emptyHome ? QString() : home.path()), -1);
    QCOMPARE(texts, boxes);
    QVERIFY(driver.unexpected.isEmpty());
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/.halvoryn")).isFile());
}

void TestStartup::existingFoldersAreKept()
{
    QTemporaryDir home;
    const QString keep = home.path() + QStringLiteral("/.halvoryn/rb/dive/keep.hvrb");
    QVERIFY(QDir().mkpath(QFileInfo(keep).path()));
    QFile f(keep);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("log");
    f.close();
    writeCodecFile(Agreement::filePath(home.path()), "Dorvanik_v1.44");

    ModalDriver driver;
    QCOMPARE(Startup::prepare(home.path()), 0);
    QVERIFY(driver.seen.isEmpty());
    for (const QString &folder : Startup::dataFolders(home.path()))
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    QVERIFY(Startup::dataFolders(home.path()).last().endsWith(QStringLiteral("/.halvoryn/rb/plan")));
    QCOMPARE(readAll(keep), QByteArray("log"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
