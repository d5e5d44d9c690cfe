#include "cantools/registeredits.h"

#include <QCoreApplication>

void RegisterEdits::handOver(bool parsed)
{
    // The first hand-over is the cache as it stood before the read began; a
    // parsed flag there belongs to some earlier read.
    m_answered = m_handOvers > 0 && parsed;
    ++m_handOvers;
    m_shown.clear();
}

void RegisterEdits::loaded(quint32 reg, const QString &shown)
{
    m_shown.insert(reg, shown);
}

bool RegisterEdits::writes(quint32 reg, const QString &shownNow) const
{
    auto it = m_shown.constFind(reg);
    return m_answered && it != m_shown.constEnd() && *it != shownNow;
}

QString RegisterEdits::notReadText()
{
    return QCoreApplication::translate("RegisterEdits",
                                       "The unit has not reported its settings yet.\nOK writes nothing.");
}
