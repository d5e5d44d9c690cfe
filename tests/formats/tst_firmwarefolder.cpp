#include "formats/firmwarefolder.h"
#include "support/formats/hvrbfixture.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace hvrbfixture;

namespace {

QJsonObject image(int ta, int cpu, int pcb, double address, double version)
{
    return QJsonObject{{"tag", "FWG2"},
                       {"image", QJsonObject{{"unit_TA", ta},
                                             {"unit_cpu", cpu},
                                             {"unit_pcb", pcb},
                                             {"flash_address", address},
                                             {"fw_version", version},
                                             {"fw_hex", "00"}}}};
}

} // namespace

class TestFirmwareFolder : public QObject
{
    Q_OBJECT

private slots:
    void scanAssignsRolesByPrefix()
    {
        QTemporaryDir tmp;
        for (const char *n : {"fw_kavri_v0102.hvrb", "fw_kavri_v0103.hvrb", "FW_KAVRI_A.hvrb",
                              "fw_zvk_i010C0600_x.hvrb", "bl2_bt_zvk_i010C0600_x.hvrb", "fw_plix_i020B0400_1.hvrb",
                              "fw_morve_i0A0B0200_1.hvrb", "fw_display_i03070200_1.hvrb", "fw_battery_i04030006_1.hvrb",
                              "fw_battery_i04030006_2.hvrb", "fw_kavri_v0200.bin"})
            QVERIFY(testsupport::touch(QDir(tmp.path()).filePath(n)));

        FirmwareFolder ff;
        QCOMPARE(ff.scan(), -1); // no folder yet
        ff.m_folder = tmp.path();
        QCOMPARE(ff.scan(), 0);
        QCOMPARE(ff.m_packageFile, QString("fw_kavri_v0103.hvrb"));
        QCOMPARE(ff.m_controllerFile, QString("fw_zvk_i010C0600_x.hvrb"));
        QCOMPARE(ff.m_bootloaderFile, QString("bl2_bt_zvk_i010C0600_x.hvrb"));
        QCOMPARE(ff.m_hudFile, QString("fw_plix_i020B0400_1.hvrb"));
        QCOMPARE(ff.m_displayStmFile, QString("fw_morve_i0A0B0200_1.hvrb"));
        QCOMPARE(ff.m_displayAtFile, QString("fw_display_i03070200_1.hvrb"));
        QCOMPARE(ff.m_batteryFile, QString("fw_battery_i04030006_2.hvrb"));
        QCOMPARE(ff.packagePath(), QDir::toNativeSeparators(tmp.path() + "/fw_kavri_v0103.hvrb"));

        QCOMPARE(ff.scanForVersion("v0102"), 0);
        QCOMPARE(ff.m_packageFile, QString("fw_kavri_v0102.hvrb"));
        QCOMPARE(ff.m_bootloaderFile, QString("bl2_bt_zvk_i010C0600_x.hvrb"));
        QVERIFY(ff.m_controllerFile.isEmpty());
        QCOMPARE(ff.scanForVersion("1"), 0);
        QCOMPARE(ff.m_hudFile, QString("fw_plix_i020B0400_1.hvrb"));
        QCOMPARE(ff.m_batteryFile, QString("fw_battery_i04030006_1.hvrb"));
    }

    void packageVersionAndImageLines()
    {
        QTemporaryDir tmp;
        QString err;
        QVERIFY2(build({QJsonObject{{"path", tmp.filePath("two.hvrb")},
                                    {"chunks", QJsonArray{QJsonObject{{"tag", "FWI"}, {"text", "kavri"}},
                                                          image(1, 0x0C, 0x0600, 0x08000000, 0x0101),
                                                          QJsonObject{{"tag", "TEXT"}, {"text", "x"}},
                                                          image(1, 0x0C, 0x0600, 0x0800C000, 0x0207),
                                                          image(2, 0x0B, 0x0400, 0x0800C000, 0x0999)}}},
                        QJsonObject{{"path", tmp.filePath("boot.hvrb")},
                                    {"chunks", QJsonArray{image(1, 0x0C, 0x0600, 0x08000000, 0x0101)}}},
                        QJsonObject{{"path", tmp.filePath("wide.hvrb")},
                                    {"chunks", QJsonArray{image(1, 0x0C, 0x0600, 0x0800C000, 0x00012345)}}},
                        QJsonObject{{"path", tmp.filePath("broken.hvrb")}, {"header", QJsonObject{{"bad_crc", true}}}}},
                       &err),
                 qPrintable(err));

        FirmwareFolder ff;
        QCOMPARE(ff.readPackage("two.hvrb"), 0); // no folder
        ff.m_folder = tmp.path();
        QCOMPARE(ff.readPackage(QString()), 0);
        QCOMPARE(ff.readPackage("two.hvrb"), 0x0207);
        QCOMPARE(ff.m_packageVersion, 0x0207);
        QCOMPARE(ff.m_imageLines,
                 (QStringList{"i010C0600,0x08000000,v0101,Backpack,1", "i010C0600,0x0800C000,v0207,Backpack,3",
                              "i020B0400,0x0800C000,v0999,PLIX,4"}));
        QCOMPARE(ff.readPackage("boot.hvrb"), 0);
        QCOMPARE(ff.m_imageLines.size(), 1);
        QCOMPARE(ff.readPackage("wide.hvrb"), 0x2345);
        QCOMPARE(ff.readPackage("broken.hvrb"), 0);
        QVERIFY(ff.m_imageLines.isEmpty());
        QCOMPARE(ff.readPackage("missing.hvrb"), 0);
        QCOMPARE(ff.m_packageVersion, 0);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFolder)
#include "tst_firmwarefolder.moc"
