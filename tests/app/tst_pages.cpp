// The pages as the main window drives them: the firmware versions they show,
// and each link's connect control locked while the other link is up.
#include "app/mainwindow.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/ui/viewunitq44.h"
#include "support/app/windowparts.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

class TestPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionTexts_data();
    void versionTexts();
    void connectControlsLockEachOther();
};

void TestPages::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QSettings().clear();
}

void TestPages::versionTexts_data()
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

void TestPages::versionTexts()
{
    QFETCH(uint, value);
    QFETCH(QString, q44);
    QFETCH(QString, package);

    MainWindow w(nullptr, QDir::homePath(), 14);
    apptest::page<viewUnitQ44>(w)->updateQ44FirmwareVersionInfo(value);
    apptest::page<viewUnitQ44>(w)->updateZvkFirmwareVersionInfo(value);
    apptest::page<viewUnitKavri>(w)->updateFirmwareVersionInfo(value);
    QCOMPARE(apptest::page<viewUnitQ44>(w)->m_q44Version->text(), q44);
    QCOMPARE(apptest::page<viewUnitQ44>(w)->m_zvkVersion->text(), package);
    QCOMPARE(apptest::page<viewUnitKavri>(w)->m_fwVersion->text(), package);
    QCOMPARE(apptest::page<viewUnitQ44>(w)->m_q44VersionAvailable, value & 0xFFFFFF);
    QCOMPARE(apptest::page<viewUnitKavri>(w)->m_fwVersionAvailable, value & 0xFFFF);
}

void TestPages::connectControlsLockEachOther()
{
    MainWindow w(nullptr, QDir::homePath(), 14);
    QVERIFY(!w.isBtConnected());
    QVERIFY(apptest::page<viewUnitQ44>(w)->m_buttonConnect->isEnabled());
    QVERIFY(apptest::page<viewUnitKavri>(w)->m_buttonConnect->isEnabled());

    w.parts().bt.m_port.setPortStatus(3);
    QVERIFY(w.isBtConnected());
    QTRY_VERIFY(!apptest::page<viewUnitQ44>(w)->m_buttonConnect->isEnabled());
    QVERIFY(apptest::page<viewUnitKavri>(w)->m_buttonConnect->isEnabled());

    w.parts().bt.m_port.setPortStatus(0);
    QTRY_VERIFY(apptest::page<viewUnitQ44>(w)->m_buttonConnect->isEnabled());
    // The link objects keep what they were told.
    QCOMPARE(w.parts().bt.getRedboxFolder(), QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive"));
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
