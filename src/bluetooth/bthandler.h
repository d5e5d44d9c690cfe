#pragma once
#include "core/qcanmsg.h"
#include "core/valuerecords.h"

#include <QBitArray>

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
    bool isUserListValid() const { return m_userListValid; }
    bool gasChangeLocked() const { return m_gasLocked; }
    void getBtInfo(BtInfo *info);
    void getUserSettings(UnitSettingsRecord *record);
    void setRedboxFolder(const QString &folder);
    QString redboxFolder() const { return m_redboxFolder; }

    // For tests and for the status page stand-in.
    void setStatusForTest(Status status) { m_status = status; }
    void setUserListValidForTest(bool valid) { m_userListValid = valid; }
    void setGasLockedForTest(bool locked) { m_gasLocked = locked; }
    QStringList calls() const { return m_calls; }

    // Until the unit-state snapshot and the settings record are built, the
    // values the main window reads of them: the first value of the unit's
    // "BL:" report, the first of its "DEPTH:" report (mbar), and the valid
    // marks of the 21 settings fields (getUserSettings copies them out,
    // setUserSettings stores what is to be written).
    m_ulong m_blReport{};
    m_uint m_depthReport{};
    QBitArray m_userSettingsValid{21};
    QBitArray m_userSettingsWritten;
    // Every frame handed to sendWriteCanMsg.
    QList<QCanMsg> m_canMsgs;
    void getUserSettingsValid(QBitArray *valid);
    void setUserSettingsValid(const QBitArray &valid);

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
    bool m_userListValid = false;
    bool m_gasLocked = false;
    QStringList m_calls;
};
