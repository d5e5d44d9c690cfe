// Single-row settings tables: defaults, stamped single-column writes and tank rows.
#include "store/sqlconfigtable.h"
#include "support/store/sqlite3cli.h"
#include "support/testpaths.h"

#include <QTemporaryDir>
#include <QtTest>

using storetest::sql3;

class TestConfigTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ensureRowMakesDefaults();
    void updateValueStampsRow();
    void getValueOnEmptyTable();
    void tankRowsRoundTrip();
    void tankReadClamps_data();
    void tankReadClamps();
    void closedConnection();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_db;
};

void TestConfigTables::init()
{
    m_dir = new QTemporaryDir;
    m_db = m_dir->filePath(QStringLiteral("dorvanik.db"));
}

void TestConfigTables::cleanup()
{
    for (const char *c : {"myGlobalConfigDB", "myO2GastankConfigDB", "myDilGastankConfigDB", "myPlannerlConfigDB"})
        QSqlDatabase::removeDatabase(QLatin1String(c));
    delete m_dir;
}

void TestConfigTables::ensureRowMakesDefaults()
{
    {
        GlobalConfigTable g(m_db);
        QVERIFY(g.ensureRow());
        QVERIFY(!g.ensureRow());
        QCOMPARE(g.rowCount(), 1);
        QCOMPARE(g.intValue(QStringLiteral("backlight_high")), 50);
        QCOMPARE(g.intValue(QStringLiteral("systemId")), 1);
        PlannerConfigTable p(m_db);
        QVERIFY(p.ensureRow());
        QCOMPARE(p.doubleValue(QStringLiteral("planner_depth")), 40.0);
        GastankConfigO2Table o2(m_db);
        QVERIFY(o2.ensureRow());
        GasTankO2 t = o2.selectAt(0);
        QVERIFY(t.valid);
        QCOMPARE(t.name, QStringLiteral("O2"));
        QCOMPARE(t.fracO2, 0.99);
    }
    QCOMPARE(sql3(m_db, "SELECT systemId, updatedFrom, backlight_high, rb_loop_volume FROM GlobalConfig;"),
             QStringLiteral("1|def|50|8.2"));
    QCOMPARE(sql3(m_db, "SELECT enable, tank_name, max_guage FROM GastankConfigO2;"), QStringLiteral("1|O2|210.0"));
}

void TestConfigTables::updateValueStampsRow()
{
    GlobalConfigTable g(m_db);
    QVERIFY(g.ensureRow());
    sql3(m_db, "UPDATE GlobalConfig SET updatedDate = '2000-01-01 00:00:00';");
    QVERIFY(g.updateValue(QStringLiteral("backlight_high"), 70));
    QVERIFY(g.updateValue(QStringLiteral("sp_depth"), 1.23456789));
    QVERIFY(g.updateValue(QStringLiteral("updatedFrom"), QStringLiteral("x")));
    // Quotes in a text value stay text rather than ending the statement.
    QVERIFY(g.updateValue(QStringLiteral("use_feet"), QStringLiteral("it's")));
    QVERIFY(!g.updateValue(QStringLiteral("use_feet = 1; --"), 1));
    QCOMPARE(sql3(m_db, "SELECT backlight_high, sp_depth, updatedFrom, use_feet, count(*), "
                        "updatedDate > '2001' FROM GlobalConfig;"),
             QStringLiteral("70|1.23457|gui|it's|1|1"));
    qint64 v64 = 0;
    QVERIFY(g.getValue(QStringLiteral("backlight_high"), v64));
    QCOMPARE(v64, 70);
    QCOMPARE(g.stringValue(QStringLiteral("use_feet")), QStringLiteral("it's"));
    QCOMPARE(g.selectRecord().value(QStringLiteral("backlight_low")).toInt(), 20);
}

void TestConfigTables::getValueOnEmptyTable()
{
    GlobalConfigTable g(m_db);
    QVERIFY(g.create());
    QVERIFY(!g.create());
    int out = 5;
    QVERIFY(!g.getValue(QStringLiteral("backlight_high"), out));
    QCOMPARE(out, 5);
    QCOMPARE(g.intValue(QStringLiteral("backlight_high")), 0);
    QVERIFY(g.selectRecord().isEmpty());
    GastankConfigDILTable dil(m_db);
    QVERIFY(dil.create());
    GasTankDIL t = dil.selectAt(0);
    QVERIFY(!t.valid);
    QCOMPARE(t, [] { GasTankDIL d(true); d.valid = false; return d; }());
}

void TestConfigTables::tankRowsRoundTrip()
{
    GastankConfigDILTable dil(m_db);
    QVERIFY(dil.create());
    GasTankDIL t(11.1, 232, 0.18, 0.45, 1.3, 33, false, 0, 0.17, QStringLiteral("Tx's"));
    GasTankDIL bad = t;
    bad.valid = false;
    QVERIFY(!dil.insert(bad));
    QCOMPARE(dil.rowCount(), 0);
    QVERIFY(dil.insert(t));
    QCOMPARE(sql3(m_db, "SELECT enable, tank_name, max_guage, depth, updatedFrom FROM GastankConfigDIL;"),
             QStringLiteral("0|Tx's|232.0|33.0|def"));
    GasTankDIL back = dil.selectAt(0);
    QVERIFY(back.valid);
    QCOMPARE(back, t);
    QCOMPARE(back.name, t.name);
    QCOMPARE(back.depth, 33.0);
    QVERIFY(!dil.selectAt(1).valid);
    t.setFracHe(0.2);
    QVERIFY(dil.updateAt(t, 0));
    QVERIFY(!dil.updateAt(t, 1));
    QCOMPARE(dil.selectAt(0).fracHe, 0.2);

    GastankConfigO2Table o2(m_db);
    QVERIFY(o2.create());
    GasTankO2 ox(2.0, 200.123456, 0.985, 0, QStringLiteral(" O2's own "));
    QVERIFY(o2.insert(ox));
    QCOMPARE(sql3(m_db, "SELECT enable, tank_name, max_guage, size_liter, o2_fraction FROM GastankConfigO2;"),
             QStringLiteral("1|O2's own|200.123|2.0|0.985"));
    ox.enabled = false;
    ox.setFracO2(0.5);
    QVERIFY(o2.updateAt(ox, 0));
    QVERIFY(!o2.updateAt(ox, 1));
    const GasTankO2 oxBack = o2.selectAt(0);
    QVERIFY(oxBack.valid);
    QVERIFY(!oxBack.enabled);
    QCOMPARE(oxBack.fracO2, 0.5);
    QCOMPARE(oxBack.name, QStringLiteral("O2's own"));
}

void TestConfigTables::tankReadClamps_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("expected");
    QTest::newRow("fo2 alarm") << "fo2_alarm = 0.1" << "fo2Alarm" << 0.16;
    QTest::newRow("helium") << "o2_fraction = 0.5, he_fraction = 0.8" << "fracHe" << 0.5;
    QTest::newRow("depth kept 0") << "po2_mod = 1.4, o2_fraction = 0.21, depth = 0.0" << "depth" << 0.0;
    QTest::newRow("pressure") << "max_guage = 900" << "pressure" << 500.0;
}

void TestConfigTables::tankReadClamps()
{
    QFETCH(QString, set);
    QFETCH(QString, field);
    QFETCH(double, expected);
    GastankConfigDILTable dil(m_db);
    QVERIFY(dil.ensureRow());
    sql3(m_db, "UPDATE GastankConfigDIL SET " + set + ";");
    const GasTankDIL t = dil.selectAt(0);
    const double got = field == "fo2Alarm" ? t.fo2Alarm
                     : field == "fracHe"   ? t.fracHe
                     : field == "depth"    ? t.depth
                                           : t.pressure;
    QCOMPARE(got, expected);
}

void TestConfigTables::closedConnection()
{
    GastankConfigO2Table o2(m_dir->filePath(QStringLiteral("no/such/dir.db")));
    QVERIFY(!o2.create());
    QVERIFY(!o2.ensureRow());
    QVERIFY(!o2.insert(GasTankO2()));
    QVERIFY(!o2.updateValue(QStringLiteral("enable"), 1));
    QVERIFY(!o2.selectAt(0).valid);
    QCOMPARE(o2.stringValue(QStringLiteral("tank_name")), QString());
}

QTEST_GUILESS_MAIN(TestConfigTables)
#include "tst_configtables.moc"
