#pragma once
#include "bluetooth/btinfo.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <cstdint>
#include <functional>

// Reads the unit's status lines ("SYS:", "IDHUD:", ...) into one BtInfo
// snapshot, decides when the unit's clock needs setting and whether gas
// fractions and the deco flag may still be changed. Runs in the GUI thread;
// the mutex only keeps a copy from seeing a line half filed.
class BtInfoParser : public QObject
{
    Q_OBJECT
public:
    // A unit clock at or before this (2013-01-01 00:00:00 UTC, in seconds
    // since 2000) has never been set.
    static constexpr uint32_t UnsetClockLimit = 410313600u;
    // Largest tolerated difference between the unit's clock and the PC's.
    static constexpr int64_t ClockToleranceSeconds = 20;

    explicit BtInfoParser(QObject *parent = nullptr);

    void getBtInfo(BtInfo &out);
    void clear();
    bool gasChangeLocked() const;

    // The PC clock the clock rule compares with, in seconds since 2000; tests
    // fix it. Defaults to the current UTC time.
    void setClock(std::function<uint32_t()> now);

public slots:
    void handleWriteData(QByteArray data);
    void connectionStateChanged(bool valid);

signals:
    void eventUpdateVersion();
    void eventUpdate();
    void eventUpdateClear();
    void sigSetRtcClock();

private:
    enum class Emit { None, Version, Update, RtcClock };
    Emit parseLine(const QByteArray &line);

    mutable QMutex m_mutex;
    BtInfo m_info;
    std::function<uint32_t()> m_now;
};
