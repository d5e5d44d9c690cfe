#pragma once
#include "core/qcanmsg.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BtInfo;
class UnitSettingsRecord;

// The Bluetooth link object as the main window sees it. This build has no
// Bluetooth port thread yet: the link stays offline, opens nothing, and keeps
// a list of the requests it was given so callers can be checked.
class BtHandler : public QObject
{
    Q_OBJECT
public:
    // Port thread states: 0 offline, 3 connected.
    enum Status { Offline = 0, Connected = 3 };

    explicit BtHandler(QObject *parent = nullptr);
    ~BtHandler() override;

    bool isConnected() const { return m_status == Connected; }
    bool isOffline() const { return m_status == Offline; }
    bool isUserListValid() const { return false; }
    bool gasChangeLocked() const { return false; }
    void getBtInfo(BtInfo *info);
    void getUserSettings(UnitSettingsRecord *record);
    void setRedboxFolder(const QString &folder);
    QString redboxFolder() const { return m_redboxFolder; }

    // For tests and for the status page stand-in.
    void setStatusForTest(Status status) { m_status = status; }
    QStringList calls() const { return m_calls; }

    QString m_portName = QStringLiteral("COM1");

public slots:
    void rebootSystem();
    void sendClearServiceDate();
    void sendClearTissue();
    void sendWriteCanMsg(QCanMsg msg);
    void setRtcClock();

private:
    Status m_status = Offline;
    QString m_redboxFolder;
    QStringList m_calls;
};
