#pragma once
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>

class CanHandler;

// What the Q44 update worker needs to know about the CAN side, copied in the
// GUI thread (where CanHandler lives) on a short timer and read by the worker
// under a lock. The worker's sends go the other way as queued calls, so the
// worker itself never touches CanHandler.
class Q44CanSnapshot : public QObject
{
    Q_OBJECT
public:
    struct State {
        bool open = false;
        bool pmicPresent = false;
        bool mainPresent = false;
        uint32_t pmicVersion = 0;  // 0 while the power board is absent
        uint32_t mainSerial = 0;   // first word of the main board's message 28; 0 when not current
    };

    static constexpr int RefreshMs = 200;

    explicit Q44CanSnapshot(QObject *parent = nullptr);

    // GUI thread: follows can from now on (nullptr: nothing to follow) and
    // takes a first copy at once, so a worker started next sees the link.
    void follow(CanHandler *can);
    // GUI thread: stops following; the state keeps its last copy.
    void stopFollowing();

    // Any thread.
    State state() const;
    void sendDummy();
    void sendSystemModeBoot();
    void sendRtc();

    // Without a CAN object the state is whatever is set here; for runs that
    // have no bus behind them.
    void setState(const State &state);

public slots:
    void refresh();

private:
    void post(void (CanHandler::*send)());

    mutable QMutex m_mutex;
    State m_state;
    QPointer<CanHandler> m_can; // GUI thread only
    QTimer m_timer;
};
