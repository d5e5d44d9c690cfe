#pragma once
// What a register settings dialog may write back. A register goes to the unit
// only when all of these hold:
//  - the unit answered the read this dialog started: a cache handed over after
//    the first one (which the launcher gives before it starts the read) came
//    with its parsed flag set;
//  - the register was valid in the cache last handed over;
//  - the user changed what its widget shows since then.
// So OK before the unit answered writes nothing, and a value the widget can
// not show exactly is not rewritten with the widget's rounding.
#include <QMap>
#include <QString>

class RegisterEdits
{
public:
    // A cache handed over; begins a new load (every register forgotten).
    void handOver(bool parsed);
    // During a load: the register was valid and its widget now shows shown.
    void loaded(quint32 reg, const QString &shown);

    bool answered() const { return m_answered; }
    bool isLoaded(quint32 reg) const { return m_shown.contains(reg); }
    // Whether the register, its widget now showing shownNow, is to be written.
    bool writes(quint32 reg, const QString &shownNow) const;

    static QString notReadText();

private:
    int m_handOvers = 0;
    bool m_answered = false;
    QMap<quint32, QString> m_shown;
};
