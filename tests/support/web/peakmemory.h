#pragma once
// The process's resident memory as the kernel counts it: the peak since the
// last reset (VmHWM) against the resident size before a call (VmRSS). The
// reset ("5" to /proc/self/clear_refs) lowers the peak to what is resident
// now, so the peak read after a call is that call's own.
#include "support/detector.h"

#include <QByteArray>
#include <QFile>

namespace testsupport {

class PeakMemory
{
public:
    // Resets the peak and notes the resident size; false when the kernel
    // offers neither.
    bool start()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return false;
        reset.close();
        m_base = field("VmRSS:");
        return m_base > 0;
    }
    // How far the peak rose above the resident size at start(), in bytes.
    qint64 growth() const { return (field("VmHWM:") - m_base) * 1024; }
    // Whether the peak tells what the program holds: under AddressSanitizer
    // freed memory stays resident in its quarantine, so a stream of small
    // buffers freed as they go reads as if all of it were held; under the
    // race detector every byte the program touches brings its shadow, and
    // the peak is several times what is held, by a factor that depends on
    // the pattern.
    static constexpr bool counts() { return !UnderAddressSanitizer && !UnderRaceDetector; }
    // growth() is below bound, or the peak does not count here.
    bool within(qint64 bound) const { return !counts() || growth() < bound; }

    static qint64 field(const char *name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

private:
    qint64 m_base = 0;
};

} // namespace testsupport
