#include "can/registers/canq44mainregisters.h"
#include "can/registers/canq44registers.h"
#include "can/registers/cansnibregister.h"
#include "can/registers/canzvkfactoryregister.h"
#include "can/registers/canzvkregister.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstring>

namespace {
uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Moves cache to a running thread and reports whether its burst timer went
// along; brings the cache back before the thread ends.
bool timerFollowsCache(QObject &cache, QTimer *timer)
{
    QThread worker;
    worker.start();
    cache.moveToThread(&worker);
    const bool followed = timer->thread() == &worker;
    QThread *home = QCoreApplication::instance()->thread();
    QMetaObject::invokeMethod(&cache, [&] { cache.moveToThread(home); }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    return followed;
}

template <class T>
QString debugText(const T &item)
{
    QString s;
    QDebug(&s) << item;
    return s.trimmed();
}
} // namespace

class TestRegisterCaches : public QObject
{
    Q_OBJECT
private slots:
    void readLists_data()
    {
        QTest::addColumn<QList<quint32>>("list");
        QTest::addColumn<QList<quint32>>("expected");
        CanZvkRegister zvk(nullptr, 1);
        CanZvkFactoryRegister factory(nullptr, 1);
        CanSnibRegister snib;
        CanQ44Registers pmic(nullptr);
        CanQ44MainRegisters main(nullptr);
        const QList<quint32> zvkBase{2, 3, 113, 17, 18, 0, 10, 6, 1, 11, 4, 5, 156, 157, 154, 155, 9, 7, 8, 13, 12, 14, 15, 16};
        QTest::newRow("backpack") << zvk.read_list(false) << zvkBase;
        QTest::newRow("backpack with gradient factors") << zvk.read_list(true) << (zvkBase + QList<quint32>{19, 20});
        QTest::newRow("factory") << factory.read_list() << QList<quint32>{100, 113, 101, 102, 103, 104, 105, 106, 151};
        QTest::newRow("pod") << snib.read_list() << QList<quint32>{14, 15};
        const QList<quint32> pmicList{0, 1, 7, 8, 14, 15, 16, 17, 18, 19};
        QTest::newRow("power board") << pmic.read_list(false) << pmicList;
        QTest::newRow("power board, flag ignored") << pmic.read_list(true) << pmicList;
        QTest::newRow("main board") << main.read_list()
                                    << QList<quint32>{0, 1, 10, 11, 16, 17, 18, 19, 20, 70, 71, 120, 121, 122, 123, 124,
                                                      125, 126, 127, 130, 131, 132, 133, 134, 135, 136, 137};
    }

    void burstTimersMoveWithTheirCache()
    {
        CanZvkRegister zvk(nullptr, 1);
        CanZvkFactoryRegister factory(nullptr, 1);
        CanSnibRegister snib;
        CanQ44Registers pmic(nullptr);
        CanQ44MainRegisters main(nullptr);
        QVERIFY(timerFollowsCache(zvk, zvk.m_trigger_timer));
        QVERIFY(timerFollowsCache(factory, factory.m_trigger_timer));
        QVERIFY(timerFollowsCache(snib, snib.m_trigger_timer));
        QVERIFY(timerFollowsCache(pmic, pmic.m_trigger_timer));
        QVERIFY(timerFollowsCache(main, main.m_trigger_timer));
        // Still the cache's own timer once it is back home.
        zvk.parse_register(1, 9, 0x42480000u);
        QVERIFY(zvk.m_trigger_timer->isActive());
    }

    void readLists()
    {
        QFETCH(QList<quint32>, list);
        QFETCH(QList<quint32>, expected);
        QCOMPARE(list, expected);
    }

    void parseFilters()
    {
        CanZvkRegister zvk(nullptr, 1);
        QSignalSpy updated(&zvk, &CanZvkRegister::s_value_updated);
        zvk.parse_register(2, 2, 0x3F800000); // another node
        QVERIFY(!zvk.m_parsed);
        QVERIFY(!zvk.m_trigger_timer->isActive());
        QCOMPARE(zvk.m_setpoint_surface.get(), 0.5f);

        zvk.parse_register(1, 21, 7); // a register it does not hold
        QVERIFY(zvk.m_parsed);
        QVERIFY(zvk.m_trigger_timer->isActive());
        QCOMPARE(zvk.m_trigger_timer->interval(), 200);
        QCOMPARE(zvk.all_registers().size(), 26);

        zvk.parse_register(1, 2, 0x3F000000);
        QCOMPARE(zvk.m_setpoint_surface.value, 0.5f);
        QVERIFY(zvk.m_setpoint_surface.valid && !zvk.m_setpoint_surface.changed);
        zvk.parse_register(1, 14, 0xFFFFFFF5);
        QCOMPARE(zvk.m_display_flags.get(), 0xFFFFFFF5u); // all 32 bits as reported
        QVERIFY(zvk.changed_registers().isEmpty());
        zvk.trigger_timer_timeout();
        QCOMPARE(updated.count(), 1);
        QVERIFY(!zvk.m_trigger_timer->isActive());

        CanSnibRegister snib;
        snib.m_index = 3;
        snib.parse_register(0x11, 14, 0x3F000000);
        QVERIFY(!snib.m_parsed);
        snib.parse_register(0x14, 14, 0x3F7D70A4);
        QCOMPARE(snib.m_cal_o2_fraction.get(), 0.99f);
        snib.parse_register(0x14, 16, 1);
        QCOMPARE(snib.all_registers().keys(), QList<quint32>({14, 15}));

        CanQ44Registers pmic(nullptr);
        pmic.parse_register(0x2D, 7, 1);
        QVERIFY(!pmic.m_parsed);
        pmic.parse_register(0x2B, 2, 1);
        QVERIFY(pmic.m_parsed);
        QCOMPARE(pmic.m_push_on_time.get(), 100u);

        CanZvkFactoryRegister factory(nullptr, 1);
        factory.parse_register(1, 0, 5);
        factory.parse_register(1, 99, 5);
        factory.parse_register(1, 152, 5);
        QVERIFY(factory.m_parsed);
        QCOMPARE(factory.all_registers().value(100), 0xFFFFFFFFu);
        factory.parse_register(1, 102, 0x41280000);
        QCOMPARE(factory.m_adc1_mv.get(), 10.5f);
    }

    void defaults()
    {
        CanZvkRegister zvk(nullptr, 1);
        QSignalSpy updated(&zvk, &CanZvkRegister::s_value_updated);
        QCOMPARE(zvk.m_display_flags.get(), 7u);
        QVERIFY(!zvk.m_service_date.valid);
        zvk.parse_register(1, 113, 777);
        zvk.m_service_date.changed = 1;
        zvk.set_defaults(false);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(zvk.m_display_flags.get(), 0u);
        QVERIFY(zvk.m_service_date.valid && zvk.m_service_date.changed); // keeps value and flags
        QCOMPARE(zvk.m_service_date.value, 777u);
        QVERIFY(!zvk.m_parsed);
        const QMap<quint32, quint32> all = zvk.all_registers();
        QCOMPARE(all.value(6), 0x3F7D70A4u);  // 0.99
        QCOMPARE(all.value(4), 0x3E570A3Du);  // 0.21
        QCOMPARE(all.value(0), bits(130.0f));
        QCOMPARE(all.value(15), 2580u);
        QCOMPARE(all.value(16), 17930u);
        QCOMPARE(all.value(20), bits(0.7f));

        CanZvkFactoryRegister factory(nullptr, 1);
        QVERIFY(factory.changed_registers().isEmpty());
        QCOMPARE(factory.all_registers().value(100), 0xFFFFFFFFu);
        QCOMPARE(factory.all_registers().value(103), 0x3C4CCCCDu);
        QCOMPARE(factory.all_registers().value(101), 775u);

        CanQ44Registers pmic(nullptr);
        QVERIFY(!pmic.m_serial.valid);
        pmic.parse_register(0x2B, 0, 4242);
        pmic.parse_register(0x2B, 16, 1);
        pmic.m_serial.changed = 1;
        pmic.set_defaults(true);
        QVERIFY(pmic.m_serial.valid && !pmic.m_serial.changed);
        QCOMPARE(pmic.m_serial.value, 4242u);
        QCOMPARE(pmic.m_key_up_on.get(), 950u);

        CanQ44MainRegisters main(nullptr);
        QVERIFY(main.changed_registers().isEmpty());
        QCOMPARE(main.all_registers(), (QMap<quint32, quint32>{{10, 0}, {11, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}}));
        // The main board has no defaults: they forget what was read.
        main.parse_register(0x2C, 1, 5150);
        main.parse_register(0x2C, 16, 80);
        QSignalSpy mainUpdated(&main, &CanQ44MainRegisters::s_value_updated);
        main.set_defaults(true);
        QVERIFY(!main.m_parsed);
        QVERIFY(!main.m_serial.valid && !main.m_backlight_high.valid);
        QCOMPARE(main.all_registers().value(16), 0u);
        QCOMPARE(mainUpdated.count(), 2); // one from clearing, one from the defaults themselves
    }

    // Only values a caller updated on its own copy go back to the unit.
    void changedMaps()
    {
        CanZvkRegister shared(nullptr, 1);
        shared.parse_register(1, 3, bits(1.3f));
        CanZvkRegister copy(nullptr, 0x33);
        copy = shared;
        QCOMPARE(copy.m_node, uint8_t(0x33));
        QCOMPARE(copy.m_setpoint_depth.get(), 1.3f);
        QVERIFY(copy.m_parsed);
        copy.m_setpoint_depth.update(1.304f, 2); // same at the form's precision
        QVERIFY(copy.changed_registers().isEmpty());
        copy.m_setpoint_depth.update(1.25f, 2);
        copy.m_max_tts.update(30);
        QCOMPARE(copy.changed_registers(), (QMap<quint32, quint32>{{3, bits(1.25f)}, {18, 30}}));
        copy.m_gf_low.valid = 0;
        copy.m_gf_low.changed = 1; // an invalid changed float goes out as 0
        QCOMPARE(copy.changed_registers().value(19), 0u);

        // The copy keeps its own node.
        copy.parse_register(1, 3, bits(2.0f));
        QCOMPARE(copy.m_setpoint_depth.get(), 1.25f);
        copy = copy;
        QCOMPARE(copy.m_setpoint_depth.get(), 1.25f);

        QSignalSpy updated(&copy, &CanZvkRegister::s_value_updated);
        copy.clear_changed();
        QCOMPARE(updated.count(), 1);
        QVERIFY(copy.changed_registers().isEmpty());
        QCOMPARE(copy.m_setpoint_depth.get(), 1.25f);
    }

    void mainBoardMaps()
    {
        CanQ44MainRegisters main(nullptr);
        QCOMPARE(main.m_trigger_timer->isActive(), false);
        main.parse_register(0x2C, 120, 1);
        main.parse_register(0x2C, 124, 0x3E570A3D);
        QCOMPARE(main.m_trigger_timer->interval(), 500);
        QCOMPARE(main.m_dil1_o2_frac.get(), 0x3E570A3Du);
        const QMap<quint32, quint32> all = main.all_registers();
        QCOMPARE(all.size(), 14);
        QVERIFY(all.contains(121) && all.contains(127) && !all.contains(131) && !all.contains(120));
        QCOMPARE(all.value(124), 0x3E570A3Du);

        CanQ44MainRegisters copy(nullptr);
        copy = main;
        copy.m_serial.update(99);
        copy.m_dil1_available.update(0);
        copy.m_timezone.update(uint32_t(-2 * 60));
        copy.m_reg122.update(5);
        QCOMPARE(copy.changed_registers(), (QMap<quint32, quint32>{{10, 0xFFFFFF88u}, {122, 5}}));

        main.parse_register(0x2B, 10, 1); // the power board's node
        QVERIFY(!main.m_timezone.valid);
    }

    void clearingOperations()
    {
        CanZvkRegister zvk(nullptr, 1);
        zvk.read_list(true);
        QVERIFY(zvk.m_buhlmann && !zvk.m_parsed);
        zvk.parse_register(1, 9, bits(40.0f));
        zvk.m_max_depth.changed = 1;
        zvk.invalidate();
        QVERIFY(!zvk.m_parsed && !zvk.m_buhlmann);
        QVERIFY(!zvk.m_max_depth.valid && zvk.m_max_depth.changed);
        QCOMPARE(zvk.m_max_depth.value, 40.0f);
        QCOMPARE(zvk.all_registers().value(9), 0u);
        zvk.clear_all();
        QVERIFY(!zvk.m_max_depth.valid && !zvk.m_max_depth.changed);
        QCOMPARE(zvk.m_max_depth.value, 0.0f);
    }

    void streamRoundTrip()
    {
        CanZvkRegister a(nullptr, 1);
        a.parse_register(1, 113, 0x12345678);
        a.read_list(true);
        a.parse_register(1, 2, bits(0.7f));
        a.m_rmv.update(25.0f, 1);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << a;
        }
        // Two flags, then 20 float records (1 + 1 + 8 bytes) and 6 integer records (1 + 1 + 4).
        QCOMPARE(bytes.size(), 2 + 20 * 10 + 6 * 6);
        CanZvkRegister b(nullptr, 0x33);
        QDataStream in(bytes);
        in >> b;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(b.m_parsed && b.m_buhlmann);
        QCOMPARE(b.all_registers(), a.all_registers());
        QCOMPARE(b.changed_registers(), (QMap<quint32, quint32>{{13, bits(25.0f)}}));
        QCOMPARE(b.m_node, uint8_t(0x33));

        CanZvkFactoryRegister f(nullptr, 1);
        CanSnibRegister s;
        CanQ44Registers q(nullptr);
        QByteArray fb, sb, qb;
        {
            QDataStream fo(&fb, QIODevice::WriteOnly), so(&sb, QIODevice::WriteOnly), qo(&qb, QIODevice::WriteOnly);
            fo << f;
            so << s;
            qo << q;
        }
        QCOMPARE(fb.size(), 1 + 5 * 6 + 4 * 10);
        QCOMPARE(sb.size(), 1 + 2 * 10);
        QCOMPARE(qb.size(), 2 + 10 * 6);
        CanZvkFactoryRegister f2(nullptr, 1);
        f2.m_id.set(1);
        QDataStream fi(fb);
        fi >> f2;
        QCOMPARE(f2.all_registers(), f.all_registers());
    }

    void debugForms()
    {
        CanZvkRegister zvk(nullptr, 1);
        QCOMPARE(debugText(zvk), QString("CanZvkRegister false"));
        zvk.trigger_timer();
        QCOMPARE(debugText(zvk), QString("CanZvkRegister true"));
        CanSnibRegister snib;
        QCOMPARE(debugText(snib), QString("CanSnibRegister false"));
        CanQ44Registers pmic(nullptr);
        QCOMPARE(debugText(pmic), QString("CanQ44Registers false"));
        CanZvkFactoryRegister factory(nullptr, 1);
        const QString text = debugText(factory);
        QVERIFY2(text.startsWith("CanZvkFactoryRegister false [ Parsed false ID m_uint (valid=true, changed=false, "
                                 "value=4294967295) ServiceDate m_uint"),
                 qPrintable(text));
        QVERIFY2(text.contains("ADC1 [ m_uint (valid=true, changed=false, value=775) m_float"), qPrintable(text));
        QVERIFY2(text.endsWith("RegFlag m_uint (valid=true, changed=false, value=0) ]"), qPrintable(text));
    }

    // The burst windows, in real time: answers closer than the window give one
    // signal after the last of them; a longer pause gives one per run.
    void burstWindows_data()
    {
        QTest::addColumn<bool>("mainBoard");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("emitted");
        QTest::newRow("backpack, 100 ms apart") << false << 100 << 1;
        QTest::newRow("backpack, 350 ms apart") << false << 350 << 2;
        QTest::newRow("main board, 300 ms apart") << true << 300 << 1;
    }

    void burstWindows()
    {
        QFETCH(bool, mainBoard);
        QFETCH(int, gapMs);
        QFETCH(int, emitted);
        CanZvkRegister zvk(nullptr, 1);
        CanQ44MainRegisters main(nullptr);
        QSignalSpy zvkSpy(&zvk, &CanZvkRegister::s_value_updated);
        QSignalSpy mainSpy(&main, &CanQ44MainRegisters::s_value_updated);
        QSignalSpy &spy = mainBoard ? mainSpy : zvkSpy;
        const int window = mainBoard ? 500 : 200;
        auto answer = [&] {
            if (mainBoard)
                main.parse_register(0x2C, 10, 60);
            else
                zvk.parse_register(1, 2, 0x3F000000);
        };
        answer();
        QTest::qWait(gapMs);
        answer();
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), emitted, 3000);
        QVERIFY(clock.elapsed() >= window * 9 / 10); // coarse timers may fire up to 5 % early
        QTest::qWait(window + 100);
        QCOMPARE(spy.count(), emitted); // the repeating timer was stopped
    }
};

QTEST_GUILESS_MAIN(TestRegisterCaches)
#include "tst_registercaches.moc"
