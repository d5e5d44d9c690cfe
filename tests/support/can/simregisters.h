#pragma once
// Register sets of the simulated units whose settings the tool edits, and
// scripted broadcast streams (a sequence of frames of one message, one per
// period) for the live values the settings dialogs calibrate from.
#include "serialsim.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class SimUnit;

namespace simregisters {

quint32 bits(float f);

// Backpack user registers 0-20, 113, 154-157 (node 1 or 0x33). Register 0
// holds 130.7 bar, which the form can only show as 130.
void loadKavriUser(SimUnit &unit);
// Backpack factory registers 100-106, 113, 151 (same nodes).
void loadKavriFactory(SimUnit &unit);
// A sensor pod's calibration: 14 oxygen fraction, 15 signal in mV.
void loadSnib(SimUnit &unit, float fraction = 0.98f, float mv = 55.4f);
// The Q44 power board: serial, push times, key thresholds.
void loadQ44Power(SimUnit &unit);
// The Q44 main board's 27 registers; the time zone is UTC+5:30 (330 minutes).
void loadQ44Main(SimUnit &unit);

// Whether the unit's registers equal before except for the given ones.
bool onlyChanged(const QMap<quint8, quint32> &before, const QMap<quint8, quint32> &after,
                 const QMap<quint8, quint32> &expected);

} // namespace simregisters

// Sends frames of one application message from one node, one per period, in
// order; the last frame repeats until stop() (or, with repeatLast off, the
// stream ends).
class ScriptedStream : public QObject
{
    Q_OBJECT
public:
    ScriptedStream(SerialAdapterPeer &peer, uint8_t node, uint32_t number, int periodMs = 20);

    // Appends count frames of these eight bytes.
    void append(const QByteArray &data, int count = 1);
    // From now on only this frame, repeated.
    void replace(const QByteArray &data);
    void start();
    void stop() { m_timer.stop(); }
    bool done() const { return m_next >= m_frames.size(); }
    int sent() const { return m_sent; }
    bool repeatLast = true;

    // Message 21: four u16, the ADC samples of inputs 1 and 2 in bytes 4-7.
    static QByteArray adcSamples(uint16_t in1, uint16_t in2);
    // Message 0x720: the raw key samples, up then down (8192 + key value).
    static QByteArray keySamples(uint16_t up, uint16_t down);

private:
    void tick();

    SerialAdapterPeer &m_peer;
    uint8_t m_node;
    uint32_t m_number;
    QList<QByteArray> m_frames;
    int m_next = 0;
    int m_sent = 0;
    QTimer m_timer;
};
