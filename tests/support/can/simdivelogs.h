#pragma once
// Dive logs the simulated units hold, the same dives for every link: a
// backpack log with several dives (two of them back to back: a dive starts
// in the event right after the previous one ended) and a Q44 log. Rows are
// EVG2 entries {seconds, code, value}; depths and ceilings carry the bits of
// a float. The encoders go through the independent fixture writer
// (hvrb_fixture.py), so the program's readers are checked, not trusted.
#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <cstdint>

namespace simdivelogs {

constexpr quint32 kStart = 762949230u; // 2024-03-05 10:20:30 UTC, seconds since 2000

// One dive of a log: its deepest point, and whether it starts in the event
// right after the previous dive's end.
struct Dive {
    float maxDepth = 10.f;
    bool backToBack = false;
};

// A backpack log: its number, the unit's serial, then the dives.
QJsonArray backpackRows(quint32 number, quint32 serial, const QList<Dive> &dives);
// A Q44 log: log start, its number, the serial, then numbered dives.
QJsonArray q44Rows(quint32 number, quint32 serial, const QList<Dive> &dives);

// The dives of the stock logs each simulator holds; the walk counts on them.
QList<Dive> stockDives(int log);
constexpr int kStockLogs = 3; // logs 1..3 of every simulated unit
int stockDiveCount();          // dives in logs 1..kStockLogs together

// The same rows as each link delivers them; empty with the reason in *error.
QByteArray canLog(const QJsonArray &rows, QString *error = nullptr);
QByteArray btLog(const QJsonArray &rows, QString *error = nullptr);
// A whole ".hvrb" container as the Q44 unit serves it over Wi-Fi.
QByteArray containerLog(const QJsonArray &rows, QString *error = nullptr);

} // namespace simdivelogs
