#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QList>
#include <QMap>

class CanHandler;
class CanQ44MainRegisters;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogQ44MainSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogQ44MainSettings(CanHandler *can, QWidget *parent);

    // The registers a test marks as changed; the real dialog fills this from its fields.
    QMap<quint32, quint32> changedRegisters() const { return m_changed; }

    // Constructor arguments as given.
    CanHandler *m_can;
    // Every cache the dialog was filled from, in order.
    QList<const CanQ44MainRegisters *> m_fills;
    QMap<quint32, quint32> m_changed;

public slots:
    void valueUpdateTriggered(const CanQ44MainRegisters *reg);
};
