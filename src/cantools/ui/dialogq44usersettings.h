#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QList>
#include <QMap>

class CanHandler;
class CanQ44Registers;
class CanMessage;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogQ44UserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogQ44UserSettings(CanHandler *can, QWidget *parent, bool enhanced, bool unused, bool showWait);

    // The registers a test marks as changed; the real dialog fills this from its fields.
    QMap<quint32, quint32> changedRegisters() const { return m_changed; }

    // Constructor arguments as given.
    CanHandler *m_can;
    bool m_enhanced;
    bool m_unused;
    bool m_showWait;
    // Every cache the dialog was filled from, in order.
    QList<const CanQ44Registers *> m_fills;
    // Every key-reading message handed over.
    QList<const CanMessage *> m_adcUpdates;
    QMap<quint32, quint32> m_changed;

public slots:
    void valueUpdateTriggered(const CanQ44Registers *reg);
    void update_capp_qx_hvr_adc(const CanMessage *msg);
};
