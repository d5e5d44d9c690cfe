// Settings typed into the real dialogs the way a person types them: a click
// into the box, its number selected, the keys one by one, then the next box
// or OK. The box keeps what was typed ("1.2" stays 1.2, not 1.0), a number
// past a limit is held at the limit once the edit ends, a point in a box
// without decimals gives the whole number it rounds to (not the old value,
// not the digits run together), each shown before anything is written, with
// a note in the dialog when its OK stays open for it; what reaches the unit
// (the simulated bus) or the link (the Bluetooth dialog's record) is what
// the boxes showed. "." and "," both mark the decimals under every locale;
// the note names the box's group where two boxes share a label, appears
// without moving OK, and fits with its dialog on a 1280x800 screen; an
// emptied box goes back to its value without holding OK.
#include "bluetooth/ui/dialogusersettings.h"
#include "cantools/kavriuserform.h"
#include "cantools/settingsmath.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "support/app/settingsbus.h"
#include "support/ui/defaultlocale.h"
#include "support/ui/modaldriver.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <cstring>
#include <functional>

using testsupport::ModalDriver;
using K = KavriUserForm;
using Regs = QMap<quint32, quint32>;
using BoxOf = std::function<QAbstractSpinBox *(QDialog *)>;

namespace {

quint32 bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A 1280x800 screen, less a window title bar and a desktop panel.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;
constexpr int FrameAndPanel = 70;

// One box typed into: its keys (none: the box emptied), and what it shows
// once the edit has ended.
struct Typing
{
    BoxOf box;
    QString keys;
    QString shown;
};

// Opens its dialog, runs drive in it and returns the registers that changed
// on their way out: written to the unit, or left valid in the record for the
// link.
using Drive = std::function<void(QDialog *)>;
using Road = std::function<Regs(const Drive &)>;

QString typedText(QAbstractSpinBox *box, const QString &keys)
{
    if (auto *i = qobject_cast<QSpinBox *>(box))
        return i->prefix() + keys + i->suffix();
    auto *d = qobject_cast<QDoubleSpinBox *>(box);
    return d->prefix() + keys + d->suffix();
}

QPushButton *okButton(QDialog *d)
{
    // The dialog's own; a message box it holds has one too.
    return d->findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly)->button(QDialogButtonBox::Ok);
}

// A CAN settings dialog through the main window's launcher. The form is
// typed into once the read has ended and the cache's last update has
// reached the dialog: a later one would refill the form.
Road canRoad(uint8_t node, std::function<void(MainWindow &)> launch, std::function<QTimer *(CanHandler &)> update)
{
    return [=](const Drive &drive) {
        SettingsBus b;
        Regs changed;
        if (!b.start()) {
            qWarning("the simulated bus did not start");
            return changed;
        }
        SimUnit &u = b.unit(node);
        const QMap<quint8, quint32> before = u.registers;
        bool read = false;
        ModalDriver driver;
        driver.then([&](QWidget *w) {
            auto *d = qobject_cast<QDialog *>(w);
            read = waitUntil(
                [&] {
                    return !b.can().run_busy() && u.levelHistory.size() >= 2 && !update(b.can())->isActive();
                },
                SettingsBus::Wait);
            // The wait box was a popup; the person's first click brings the
            // dialog to the front again.
            d->activateWindow();
            waitUntil([&] { return d->isActiveWindow(); }, SettingsBus::Wait);
            drive(d);
        });
        launch(*b.w);
        if (!read)
            qWarning("the dialog's read did not end");
        waitUntil([&] { return u.commits == 1 && !b.can().run_busy(); }, SettingsBus::Wait);
        for (auto it = u.registers.cbegin(); it != u.registers.cend(); ++it)
            if (before.value(it.key()) != it.value() || !before.contains(it.key()))
                changed.insert(it.key(), it.value());
        if (!driver.unexpected.isEmpty())
            qWarning("unexpected: %s", qPrintable(driver.unexpected.join(QLatin1Char('|'))));
        return changed;
    };
}

// The Bluetooth "KAVRI settings" dialog with gradient factors, on a record as
// the link read it; the record after OK is what the link is handed.
Regs bluetoothRoad(const Drive &drive)
{
    DialogUserSettings d(nullptr, true, 5);
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg)
        d.m_record.setRaw(reg, 0);
    d.m_record.m_o2_max_pressure.set(130.7f, 1, 0);
    d.m_record.m_o2_fraction.set(0.99f, 1, 0);
    d.m_record.m_setpoint_surface.set(0.7f, 1, 0);
    d.m_record.m_setpoint_depth.set(1.3f, 1, 0);
    d.m_record.m_dil_volume.set(3.0f, 1, 0);
    d.m_record.m_gf_low.set(0.3f, 1, 0);
    d.m_record.m_gf_high.set(0.85f, 1, 0);
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        waitUntil([&] { return w->isActiveWindow(); }, SettingsBus::Wait);
        drive(qobject_cast<QDialog *>(w));
    });
    Regs handed;
    if (d.exec() != QDialog::Accepted)
        return handed;
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg)
        if (d.m_record.isValid(reg))
            handed.insert(reg, d.m_record.rawValue(reg));
    return handed;
}

BoxOf kavriBox(int row)
{
    return [row](QDialog *d) -> QAbstractSpinBox * {
        if (auto *c = qobject_cast<DialogKavriUserSettings *>(d))
            return qobject_cast<QAbstractSpinBox *>(c->form()->widget(row));
        if (auto *b = qobject_cast<DialogUserSettings *>(d))
            return qobject_cast<QAbstractSpinBox *>(b->form()->widget(row));
        return nullptr;
    };
}

// The same person on both Kavri forms: the set-point, a tank, a gradient
// factor, a pressure past its limit that the next click shows held, and last
// a volume past its limit, held and shown when OK is pressed.
QList<Typing> kavriTyping()
{
    return {{kavriBox(K::SetpointDepth), QStringLiteral("1.2"), QStringLiteral("1.2")},
            {kavriBox(K::O2MaxPressure), QStringLiteral("250"), QStringLiteral("210 bar")},
            {kavriBox(K::DilVolume), QStringLiteral("2,5"), QStringLiteral("2.5 liter")},
            {kavriBox(K::GfLow), QStringLiteral("0.75"), QStringLiteral("0.75")},
            {kavriBox(K::O2Volume), QStringLiteral("15"), QStringLiteral("12.0 liter")}};
}

} // namespace

Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(QList<Typing>)

class TestTypedsettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void typedValuesAreWritten_data();
    void typedValuesAreWritten();
};

void TestTypedsettings::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestTypedsettings::init()
{
    QSettings().clear();
}

void TestTypedsettings::typedValuesAreWritten_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QList<Typing>>("typing");
    QTest::addColumn<Regs>("written");
    QTest::addColumn<QString>("note"); // the dialog's, when its first OK stays open
    QTest::addColumn<QString>("locale"); // the program's, as LANG gives it

    const QString c = QStringLiteral("C");
    const Regs kavri{{0, bits(210.0f)}, {3, bits(1.2f)}, {10, bits(12.0f)}, {11, bits(2.5f)}, {19, bits(0.75f)}};
    // Both tanks have a "Tank volume" and a "Max bar graph".
    QTest::newRow("kavri user, CAN")
        << canRoad(1, [](MainWindow &w) { w.on_userKavriSetup(); },
                   [](CanHandler &c) { return c.m_reg_kavri.m_trigger_timer; })
        << kavriTyping() << kavri
        << QStringLiteral("O2 tank - onboard, Tank volume: 15 became 12.0 liter (at most 12.0 liter). "
                          "Press OK again to write it.")
        << c;
    Regs bluetooth = kavri;
    bluetooth.insert(1, bits(300.0f));
    QTest::newRow("kavri settings, Bluetooth")
        << Road(bluetoothRoad)
        << (kavriTyping() << Typing{kavriBox(K::DilMaxPressure), QStringLiteral("350"), QStringLiteral("300 bar")})
        << bluetooth
        << QStringLiteral("Diluent tank - onboard, Max bar graph: 350 became 300 bar (at most 300 bar). "
                          "Press OK again to write it.")
        << c;

    auto q44 = [](quint32 reg) {
        return BoxOf([reg](QDialog *d) { return qobject_cast<DialogQ44UserSettings *>(d)->box(reg); });
    };
    const Road q44Power =
        canRoad(0x2B, [](MainWindow &w) { w.on_userQ44Setup(); },
                [](CanHandler &c) { return c.m_reg_q44pmic.m_trigger_timer; });
    QTest::newRow("q44 power")
        << q44Power
        << QList<Typing>{{q44(16), QStringLiteral("800"), QStringLiteral("800")},
                         {q44(15), QStringLiteral("12000"), QStringLiteral("10000")}}
        << Regs{{15, 10000}, {16, 800}}
        << QStringLiteral("Invalid: 12000 became 10000 (at most 10000). Press OK again to write it.") << c;
    // Under C a comma marks the decimals too: "1,2" was 12.
    QTest::newRow("q44 power, points")
        << q44Power
        << QList<Typing>{{q44(16), QStringLiteral("1,2"), QStringLiteral("1")},
                         {q44(14), QStringLiteral("250.5"), QStringLiteral("251")}}
        << Regs{{14, 251}, {16, 1}}
        << QStringLiteral("Missing: 250.5 became 251 (whole numbers only). Press OK again to write it.") << c;
    // The emptied box shows its value again, and the OK that ended the edit
    // writes, since nothing it writes is new.
    QTest::newRow("q44 power, emptied")
        << q44Power
        << QList<Typing>{{q44(16), QStringLiteral("800"), QStringLiteral("800")},
                         {q44(15), QString(), QStringLiteral("5000")}}
        << Regs{{16, 800}} << QString() << c;

    auto main = [](quint32 reg) {
        return BoxOf([reg](QDialog *d) { return qobject_cast<DialogQ44MainSettings *>(d)->box(reg); });
    };
    QTest::newRow("q44 main")
        << canRoad(0x2C, [](MainWindow &w) { w.on_userQ44MainSetup(); },
                   [](CanHandler &c) { return c.m_reg_q44main.m_trigger_timer; })
        << QList<Typing>{{main(10), QStringLiteral("-20"), QStringLiteral("-14 h")},
                         {main(127), QStringLiteral("0.75"), QStringLiteral("0.75")},
                         {main(17), QStringLiteral("25"), QStringLiteral("25%")},
                         {main(20), QStringLiteral("12000"), QStringLiteral("10000 min")},
                         {main(124), QStringLiteral("120"), QStringLiteral("100")}}
        << Regs{{10, quint32(-14 * 60)}, {17, 25}, {20, 10000}, {124, settingsmath::bitsFromPercent(100)},
                {127, bits(0.75f)}}
        << QStringLiteral("DIL#1, O2 frac: 120 became 100 (at most 100). Press OK again to write it.") << c;

    const Road snib2 =
        canRoad(0x13, [](MainWindow &w) { w.on_userSnibSetup2(); },
                [](CanHandler &c) { return c.m_reg_snib[2].m_trigger_timer; });
    const BoxOf fraction = [](QDialog *d) { return qobject_cast<DialogSnibUserSettings *>(d)->fractionBox(); };
    const BoxOf signal = [](QDialog *d) { return qobject_cast<DialogSnibUserSettings *>(d)->signalBox(); };
    QTest::newRow("snib 2")
        << snib2
        << QList<Typing>{{signal, QStringLiteral("250"), QStringLiteral("200")},
                         {fraction, QStringLiteral("0.75"), QStringLiteral("0.75")}}
        << Regs{{14, bits(0.75f)}, {15, bits(200.0f)}} << QString() << c;
    QTest::newRow("snib 2, a point")
        << snib2
        << QList<Typing>{{fraction, QStringLiteral("0.75"), QStringLiteral("0.75")},
                         {signal, QStringLiteral("2.5"), QStringLiteral("5")}}
        << Regs{{14, bits(0.75f)}, {15, bits(5.0f)}}
        << QStringLiteral("Signal (mV): 2.5 became 5 (whole numbers only, at least 5). Press OK again to write it.")
        << c;
    // Under de_DE "1.2" ran together into 12 (then held at 2,00 without a
    // word) and "2.5" into 25, written at the first OK.
    QTest::newRow("snib 2, de_DE")
        << snib2
        << QList<Typing>{{fraction, QStringLiteral("1.2"), QStringLiteral("1,20")},
                         {signal, QStringLiteral("2.5"), QStringLiteral("5")}}
        << Regs{{14, bits(1.2f)}, {15, bits(5.0f)}}
        << QStringLiteral("Signal (mV): 2.5 became 5 (whole numbers only, at least 5). Press OK again to write it.")
        << QStringLiteral("de_DE");

    // Both inputs have an "ADC value".
    const Road kavriFactory =
        canRoad(1, [](MainWindow &w) { w.on_userKavriFactorySetup(); },
                [](CanHandler &c) { return c.m_reg_kavri_factory.m_trigger_timer; });
    auto adc = [](int input) {
        return BoxOf([input](QDialog *d) { return qobject_cast<DialogKavriFactorySettings *>(d)->adcBox(input); });
    };
    QTest::newRow("kavri factory")
        << kavriFactory
        << QList<Typing>{{[](QDialog *d) { return qobject_cast<DialogKavriFactorySettings *>(d)->regulatorBox(); },
                          QStringLiteral("150"), QStringLiteral("99")},
                         {[](QDialog *d) { return qobject_cast<DialogKavriFactorySettings *>(d)->mvBox(0); },
                          QStringLiteral("12,75"), QStringLiteral("12.75 mV")},
                         {adc(1), QStringLiteral("5000"), QStringLiteral("4096")}}
        << Regs{{102, bits(12.75f)}, {104, 4096}, {151, 99}}
        << QStringLiteral("ADC#2 hardware, ADC value: 5000 became 4096 (at most 4096). Press OK again to write it.")
        << c;

    // A mark followed by zeros is the decimal mark too, under every locale:
    // the whole number is written, but only once it was shown, since whoever
    // typed "1.000" may have meant a thousand. Written at the first OK, 1
    // went out without a word.
    for (const QString &locale : {c, QStringLiteral("de_DE")}) {
        QTest::addRow("kavri factory, 1.000, %s", qPrintable(locale))
            << kavriFactory << QList<Typing>{{adc(0), QStringLiteral("1.000"), QStringLiteral("1")}}
            << Regs{{101, 1}}
            << QStringLiteral("ADC#1 hardware, ADC value: 1.000 became 1 (whole numbers only). "
                              "Press OK again to write it.")
            << locale;
        QTest::addRow("q44 power, 12,000, %s", qPrintable(locale))
            << q44Power << QList<Typing>{{q44(0), QStringLiteral("12,000"), QStringLiteral("12")}}
            << Regs{{0, 12}}
            << QStringLiteral("Serial Number: 12,000 became 12 (whole numbers only). Press OK again to write it.")
            << locale;
    }
}

void TestTypedsettings::typedValuesAreWritten()
{
    QFETCH(Road, road);
    QFETCH(QList<Typing>, typing);
    QFETCH(Regs, written);
    QFETCH(QString, note);
    QFETCH(QString, locale);

    // The boxes take the locale the program starts with.
    const testsupport::DefaultLocale scope(locale);

    bool typed = false;
    const Regs out = road([&](QDialog *d) {
        // The dialog closes whatever happens here, so a failure ends the test
        // instead of leaving the dialog waiting.
        auto close = qScopeGuard([d] {
            if (d->isVisible())
                d->reject();
        });
        QVERIFY(d->isActiveWindow());
        QAbstractSpinBox *previous = nullptr;
        for (int i = 0; i < typing.size(); ++i) {
            const Typing &t = typing.at(i);
            QAbstractSpinBox *box = t.box(d);
            QVERIFY(box && box->isEnabled() && !box->isReadOnly());
            QCOMPARE(box->locale(), QLocale(locale));
            QLineEdit *edit = box->findChild<QLineEdit *>();
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
            QVERIFY(box->hasFocus());
            // Leaving a box ends its edit: it now shows what will be written.
            if (previous)
                QCOMPARE(previous->text(), typing.at(i - 1).shown);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            if (t.keys.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Backspace);
                QCOMPARE(box->text(), typedText(box, QString()));
            }
            QString soFar;
            for (const QChar c : t.keys) {
                QTest::keyClick(box, c.toLatin1());
                soFar += c;
                // No key rewritten under the fingers, none refused.
                QCOMPARE(box->text(), typedText(box, soFar));
            }
            previous = box;
        }
        const Typing &last = typing.last();
        QPushButton *ok = okButton(d);
        const QRect okBefore(ok->mapToGlobal(QPoint()), ok->size());
        QTest::mouseClick(ok, Qt::LeftButton);
        auto *heldNote = d->findChild<QLabel *>(QStringLiteral("heldNote"));
        QVERIFY(heldNote);
        QCOMPARE(previous->text(), last.shown);
        // "12,75" shows as 12.75: only a note says the dialog stays.
        if (!note.isEmpty()) {
            // The held value is shown, not written unseen: the dialog stays
            // and says why, OK where it was for the second click, and all of
            // it on the screen.
            QVERIFY(d->isVisible());
            QVERIFY(previous->hasFocus());
            QVERIFY(heldNote->isVisible());
            QCOMPARE(heldNote->text(), note);
            QCOMPARE(QRect(ok->mapToGlobal(QPoint()), ok->size()), okBefore);
            QVERIFY(d->rect().contains(QRect(heldNote->mapTo(d, QPoint()), heldNote->size())));
            QVERIFY2(heldNote->height() >= heldNote->heightForWidth(heldNote->width()),
                     qPrintable(QStringLiteral("the note needs %1 px, has %2")
                                    .arg(heldNote->heightForWidth(heldNote->width()))
                                    .arg(heldNote->height())));
            QVERIFY2(d->frameGeometry().width() <= ScreenWidth &&
                         d->frameGeometry().height() + FrameAndPanel <= ScreenHeight,
                     qPrintable(QStringLiteral("%1x%2").arg(d->frameGeometry().width()).arg(d->frameGeometry().height())));
            QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            QVERIFY(!heldNote->isVisible());
        }
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        typed = true;
    });
    QVERIFY(typed);
    QCOMPARE(out, written);
}

QTEST_MAIN(TestTypedsettings)
#include "tst_typedsettings.moc"
