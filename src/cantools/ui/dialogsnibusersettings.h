#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QList>
#include <QMap>

class CanHandler;
class CanSnibRegister;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogSnibUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogSnibUserSettings(int podIndex, CanHandler *can, QWidget *parent, bool enhanced, bool showWait);

    // The registers a test marks as changed; the real dialog fills this from its fields.
    QMap<quint32, quint32> changedRegisters() const { return m_changed; }

    // Constructor arguments as given.
    int m_podIndex;
    CanHandler *m_can;
    bool m_enhanced;
    bool m_showWait;
    // Every cache the dialog was filled from, in order.
    QList<const CanSnibRegister *> m_fills;
    QMap<quint32, quint32> m_changed;

public slots:
    void valueUpdateTriggered(const CanSnibRegister *reg);
};
