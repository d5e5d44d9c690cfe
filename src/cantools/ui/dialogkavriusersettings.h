#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QList>
#include <QMap>

class CanHandler;
class CanZvkRegister;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogKavriUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogKavriUserSettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool buhlmann, bool showWait);

    // The registers a test marks as changed; the real dialog fills this from its fields.
    QMap<quint32, quint32> changedRegisters() const { return m_changed; }

    // Constructor arguments as given.
    CanHandler *m_can;
    QString m_unitName;
    bool m_enhanced;
    bool m_buhlmann;
    bool m_showWait;
    // Every cache the dialog was filled from, in order.
    QList<const CanZvkRegister *> m_fills;
    QMap<quint32, quint32> m_changed;

public slots:
    void valueUpdateTriggered(const CanZvkRegister *reg);
};
