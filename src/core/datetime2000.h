#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// The units count time as unsigned 32-bit seconds since 2000-01-01 00:00:00 UTC.
// One date-time held in UTC, with the fixed text forms used in file names,
// listings and dialogs.
class DateTime2000
{
public:
    static constexpr uint32_t Epoch2000 = 946684800u; // Unix time of 2000-01-01 00:00:00 UTC

    DateTime2000();
    explicit DateTime2000(const QDateTime &dt);
    explicit DateTime2000(uint32_t seconds);

    void setSeconds(uint32_t seconds);
    void setFromText(const QString &text);
    void addDays(int days);

    uint32_t toSeconds() const;
    static uint32_t nowSeconds();
    static void appendNowBigEndian(QByteArray &out);

    QString toText() const;
    QString toTextMs() const;
    QString toTextMsPlus(uint32_t milliseconds) const;
    QString toFileStamp() const;
    QString toIsoText() const;
    QString toLocalText() const;
    QString toIsoDate() const;

    // Formats one date on the calling thread. Qt 5 sets up its calendar tables
    // on the first date formatting without a lock, so a thread about to start
    // workers that format dates calls this before they start.
    static void prepareTextForms();

    QDateTime dateTime;
};
