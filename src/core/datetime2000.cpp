#include "core/datetime2000.h"

namespace {

// Unix time as an unsigned 32-bit count; an invalid time or one past the 32-bit
// range reads as the largest count. A time before 1970 reads as 0: it is
// before 2000 as well, and must not turn into a date in 2106.
uint32_t unixTime32(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0xFFFFFFFFu;
    const qint64 t = dt.toSecsSinceEpoch();
    if (t < 0)
        return 0;
    if (t > qint64(0xFFFFFFFFu))
        return 0xFFFFFFFFu;
    return uint32_t(t);
}

QString utcText(const QDateTime &dt, const QString &pattern)
{
    return dt.isValid() ? dt.toUTC().toString(pattern) : QString();
}

} // namespace

DateTime2000::DateTime2000() : dateTime(QDateTime::currentDateTimeUtc()) {}

DateTime2000::DateTime2000(const QDateTime &dt) : dateTime(dt.toUTC()) {}

DateTime2000::DateTime2000(uint32_t seconds)
{
    setSeconds(seconds);
}

void DateTime2000::setSeconds(uint32_t seconds)
{
    const uint32_t unix = seconds + Epoch2000; // wraps past 2106 as the units' counters do
    dateTime = QDateTime::fromSecsSinceEpoch(qint64(unix), Qt::UTC);
}

void DateTime2000::setFromText(const QString &text)
{
    QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    local.setTimeSpec(Qt::LocalTime);
    dateTime = local.toUTC();
}

void DateTime2000::addDays(int days)
{
    dateTime = dateTime.addDays(days);
}

uint32_t DateTime2000::toSeconds() const
{
    const uint32_t u = unixTime32(dateTime);
    return u > Epoch2000 - 1 ? u - Epoch2000 : 0;
}

uint32_t DateTime2000::nowSeconds()
{
    return uint32_t(QDateTime::currentSecsSinceEpoch()) - Epoch2000;
}

void DateTime2000::appendNowBigEndian(QByteArray &out)
{
    const uint32_t s = nowSeconds();
    out.append(QByteArray::fromHex(QByteArray::number(s, 16).rightJustified(8, '0')));
}

void DateTime2000::prepareTextForms()
{
    // Pattern, ISO and locale forms each reach the calendar code.
    const DateTime2000 t(0u);
    (void)t.toText();
    (void)t.toIsoText();
    (void)t.toLocalText();
}

QString DateTime2000::toText() const
{
    return utcText(dateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DateTime2000::toTextMs() const
{
    return utcText(dateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString DateTime2000::toTextMsPlus(uint32_t milliseconds) const
{
    return utcText(dateTime.addMSecs(qint64(milliseconds)), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString DateTime2000::toFileStamp() const
{
    return utcText(dateTime, QStringLiteral("yyyyMMdd_hhmmss"));
}

QString DateTime2000::toIsoText() const
{
    const QString t = utcText(dateTime, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    return t.isEmpty() ? t : t + QLatin1Char('Z');
}

QString DateTime2000::toLocalText() const
{
    return dateTime.isValid() ? dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              : QString();
}

QString DateTime2000::toIsoDate() const
{
    return dateTime.isValid() ? dateTime.toUTC().toString(Qt::ISODate) : QString();
}
