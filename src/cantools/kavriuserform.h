#pragma once
// The Kavri user-settings form without widgets: its 17 registers, their
// ranges and conversions, the set-point and gradient-factor coupling, the
// gradient-factor presets and the EU/US defaults. The CAN dialog runs it over
// a register cache, the Bluetooth dialog over the settings record of the link;
// both hand it their records through KavriUserRecords.
#include "core/valuerecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

class CanZvkRegister;

// Where the form's registers live: register number to the value record that
// holds it. Registers 14, 17 and 18 are integers, the others singles.
struct KavriUserRecords
{
    QMap<quint32, m_float *> real;
    QMap<quint32, m_uint *> integer;

    // All 17 registers bound with their kind.
    bool complete() const;

    static KavriUserRecords of(CanZvkRegister &cache);
};

class KavriUserForm
{
public:
    // One per widget of the form, in the order the form shows them.
    enum Row {
        SetpointSurface,
        SetpointDepth,
        DilMaxPressure,
        DilVolume,
        DilO2Fraction,
        DilHeFraction,
        O2MaxPressure,
        O2Volume,
        O2Fraction,
        CounterlungVolume,
        Rmv,
        MaxDepthAlarm,
        DisplayCelsius,
        DisplayMeter,
        DisplayPoint,
        DisplayHighRes,
        DecoEnable,
        MaxTts,
        GfLow,
        GfHigh,
        RowCount
    };

    enum class Widget { Decimal, Integer, Check };

    enum Group { GroupSetpoint, GroupDiluent, GroupO2, GroupVolume, GroupDepth, GroupDisplay, GroupDeco, GroupBuhlmann, GroupCount };

    struct RowInfo
    {
        Group group;
        const char *label;
        quint32 reg;
        quint32 bit;        // register 14's bit for a display row, else 0
        Widget widget;
        double minimum;
        double maximum;
        double step;
        int decimals;       // shown decimals; 0 for integer boxes and check boxes
        const char *suffix;
        double initial;
        double scale;       // shown = register value x scale
        int storeDecimals;  // decimals of the change test when stored (-1: integer register)
        const char *toolTip;
    };

    static const RowInfo &info(int row);
    static QString groupTitle(Group group);
    static QString groupToolTip(Group group);
    // Translated texts of a row.
    static QString label(int row);
    static QString suffix(int row);
    static QString toolTip(int row);
    // The 17 registers of the form, ascending.
    static QList<quint32> registers();

    // Register order in which a unit's values are loaded.
    static const std::array<quint32, 17> &loadOrder();

    explicit KavriUserForm(bool buhlmann);

    bool buhlmann() const { return m_buhlmann; }
    // Whether the row belongs to this form (the gradient factors only with the flag).
    bool hasRow(int row) const;

    double value(int row) const { return m_value[size_t(row)]; }
    bool checked(int row) const { return m_value[size_t(row)] != 0.0; }
    double minimum(int row) const { return m_min[size_t(row)]; }
    double maximum(int row) const { return m_max[size_t(row)]; }
    // The value as its widget shows it, without suffix.
    QString text(int row) const;

    // What the user does: the value is rounded to the row's decimals and held
    // in its range as the row's box would; set-point and gradient-factor edits
    // push the other box (the limits). Returns whether the value changed.
    bool setValue(int row, double v);
    bool setChecked(int row, bool on) { return setValue(row, on ? 1.0 : 0.0); }

    // A person typing into a row, from the first key to the end of the edit.
    // Meanwhile every setValue of that row starts over from the form as it
    // was when the typing began, so the other boxes follow the number typed
    // so far without keeping the marks of the numbers on its way: "0.45"
    // typed into GF High passes 0.4, which alone would pull a GF low of 0.42
    // down to 0.40. An edit of another row, a load, the defaults or a preset
    // end the typing first.
    void beginEdit(int row);
    void endEdit() { m_editRow = -1; }
    int editingRow() const { return m_editRow; }

    // The form as the unit's records say: every valid register of the form
    // goes into its row (set-points and gradient factors with their limits);
    // rows whose register is not valid keep what they show. The rows loaded
    // remember what they show, for changedRegisters.
    void load(const KavriUserRecords &records);

    static QStringList presetTexts();
    // Both gradient factors from preset 0..4, without the limits.
    void applyPreset(int index);

    void setDefaults(bool eu);

    // Registers whose shown value the user changed since it was loaded from
    // a valid record; a register never loaded is never among them.
    QList<quint32> changedRegisters() const;
    // The raw 32-bit value the form gives a register (singles as their bits).
    quint32 rawValue(quint32 reg) const;
    // Stores the changed registers only, each marked changed.
    void storeChanged(const KavriUserRecords &records) const;
    // Stores every register of the form through the records' own change test
    // at the row's decimals (gradient factors only with the flag).
    void storeAll(const KavriUserRecords &records) const;

private:
    bool setRaw(int row, double v, bool coupled);
    void setMinimum(int row, double m);
    void setMaximum(int row, double m);
    void couple(int row, double v);
    // The register's value as the form would store it, as a double.
    double storedValue(quint32 reg) const;

    struct Shown
    {
        std::array<double, RowCount> value{};
        std::array<double, RowCount> min{};
        std::array<double, RowCount> max{};
    };

    bool m_buhlmann;
    std::array<double, RowCount> m_value{};
    std::array<double, RowCount> m_min{};
    std::array<double, RowCount> m_max{};
    int m_editRow = -1;
    Shown m_beforeEdit;
    std::array<bool, RowCount> m_loaded{};
    std::array<QString, RowCount> m_loadedText;
    // What preset 0 restores: the gradient factors last loaded, when valid.
    bool m_gfValid[2] = {false, false};
    double m_gfLoaded[2] = {0.4, 0.7};
};
