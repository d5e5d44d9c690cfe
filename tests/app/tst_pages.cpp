// The pages as the main window drives them: the firmware versions they show,
// and each link's connect control locked while the other link is up.
#include "app/mainwindow.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/ui/viewunitq44.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

class TestMainwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionTexts_data();
    void versionTexts();
    void connectControlsLockEachOther();
};

void TestMainwindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QSettings().clear();
}

void TestMainwindow::versionTexts_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("q44");
    QTest::addColumn<QString>("package");

    QTest::newRow("none") << 0u << QStringLiteral("--") << QStringLiteral("--");
    QTest::newRow("with patch") << 0x020501u << QStringLiteral("Q44 version available : v2.5.1")
                                << QStringLiteral("Firmware version available : v5.01");
    QTest::newRow("no patch") << 0x020500u << QStringLiteral("Q44 version available : v2.5")
                              << QStringLiteral("Firmware version available : v5.00");
    QTest::newRow("hex major") << 0x1A0Bu << QStringLiteral("Q44 version available : v0.26.11")
                               << QStringLiteral("Firmware version available : v1A.0B");
    QTest::newRow("high bits dropped") << 0x7F010000u << QStringLiteral("Q44 version available : v1.0")
                                       << QStringLiteral("--");
}

void TestMainwindow::versionTexts()
{
    QFETCH(uint, value);
    QFETCH(QString, q44);
    QFETCH(QString, package);

    MainWindow w(nullptr, QDir::homePath(), 14);
    w.m_viewUnitQ44->updateQ44FirmwareVersionInfo(value);
    w.m_viewUnitQ44->updateZvkFirmwareVersionInfo(value);
    w.m_viewUnitKavri->updateFirmwareVersionInfo(value);
    QCOMPARE(w.m_viewUnitQ44->m_q44Version->text(), q44);
    QCOMPARE(w.m_viewUnitQ44->m_zvkVersion->text(), package);
    QCOMPARE(w.m_viewUnitKavri->m_fwVersion->text(), package);
    QCOMPARE(w.m_viewUnitQ44->m_q44VersionAvailable, value & 0xFFFFFF);
    QCOMPARE(w.m_viewUnitKavri->m_fwVersionAvailable, value & 0xFFFF);
}

void TestMainwindow::connectControlsLockEachOther()
{
    MainWindow w(nullptr, QDir::homePath(), 14);
    QVERIFY(!w.isBtConnected());
    QVERIFY(w.m_viewUnitQ44->m_buttonConnect->isEnabled());
    QVERIFY(w.m_viewUnitKavri->m_buttonConnect->isEnabled());

    w.m_btHandler.m_port.setPortStatus(3);
    QVERIFY(w.isBtConnected());
    QTRY_VERIFY(!w.m_viewUnitQ44->m_buttonConnect->isEnabled());
    QVERIFY(w.m_viewUnitKavri->m_buttonConnect->isEnabled());

    w.m_btHandler.m_port.setPortStatus(0);
    QTRY_VERIFY(w.m_viewUnitQ44->m_buttonConnect->isEnabled());
    // The link objects keep what they were told.
    QCOMPARE(w.m_btHandler.getRedboxFolder(), QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive"));
}

QTEST_MAIN(TestMainwindow)
#include "tst_pages.moc"
