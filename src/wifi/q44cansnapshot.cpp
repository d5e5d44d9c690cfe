#include "wifi/q44cansnapshot.h"

#include "can/canhandler.h"
#include "core/valuerecords.h"

#include <QMutexLocker>

Q44CanSnapshot::Q44CanSnapshot(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(RefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &Q44CanSnapshot::refresh);
}

void Q44CanSnapshot::follow(CanHandler *can)
{
    m_can = can;
    if (!can) {
        m_timer.stop();
        return;
    }
    refresh();
    m_timer.start();
}

void Q44CanSnapshot::stopFollowing()
{
    m_timer.stop();
    m_can = nullptr;
}

void Q44CanSnapshot::refresh()
{
    if (!m_can)
        return;
    State s;
    s.open = m_can->isOpen();
    s.pmicPresent = m_can->isQ44PmicPresent(0);
    s.mainPresent = m_can->isQ44MainPresent(0);
    s.pmicVersion = m_can->getQ44PmicVersion(0);
    m_ulong identity;
    CanMessageStore::getIdVersion(m_can->identityEntry(CanMessageStore::GroupQ44Main, 0), &identity, nullptr);
    s.mainSerial = identity.valid ? identity.get() : 0;
    QMutexLocker lock(&m_mutex);
    m_state = s;
}

Q44CanSnapshot::State Q44CanSnapshot::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void Q44CanSnapshot::setState(const State &state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

void Q44CanSnapshot::post(void (CanHandler::*send)())
{
    // Runs in this object's thread; dropped with it when it is gone first.
    QMetaObject::invokeMethod(
        this,
        [this, send] {
            if (m_can)
                (m_can.data()->*send)();
        },
        Qt::QueuedConnection);
}

void Q44CanSnapshot::sendDummy()
{
    post(&CanHandler::msg_send_dummy);
}

void Q44CanSnapshot::sendSystemModeBoot()
{
    post(&CanHandler::msg_send_systemmode_boot);
}

void Q44CanSnapshot::sendRtc()
{
    post(&CanHandler::msg_set_rtc);
}
