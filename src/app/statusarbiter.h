#pragma once
// Who may write the status bar, and for how long, free of widgets.
#include <QString>

#include <functional>

// A result of the user's own action (a download's failed logs, a refused
// launch, a written setting) holds the status bar for its time. Texts of the
// background work (the folder scan, the upload pass) never replace it: the
// newest waits and is shown for what is left of its own time once the result
// has gone. A newer result replaces an older one: the user's latest action is
// what the user wants to read.
class StatusArbiter
{
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    // What the status bar shows next; nothing changes when show is false.
    struct Shown
    {
        bool show = false;
        QString text;
        int ms = 0; // 0: until something replaces it
    };

    explicit StatusArbiter(Clock clock = Clock());
    void setClock(Clock clock);

    // A result of the user's action: shown at once and held for ms (0: until
    // the next result). An empty result clears the bar and holds nothing.
    Shown result(const QString &text, int ms);
    // A background text: shown at once unless a result holds the bar.
    Shown background(const QString &text, int ms);
    // Called once the held result has run out: the waiting text, if it is
    // still within its time. Nothing while the result still holds.
    Shown expire();

    // The result that holds the bar now, empty when none does.
    QString held() const;
    // The newest background text waiting behind it, empty when none waits.
    QString waiting() const;
    // What is left of the held result's time; -1 when none holds or when it
    // holds until replaced.
    qint64 heldForMs() const;

private:
    bool holding() const;
    qint64 now() const;

    Clock m_clock;
    QString m_result;
    qint64 m_resultUntil = -1; // -1: no result; max: until replaced
    QString m_waiting;
    qint64 m_waitingUntil = -1; // -1: nothing waits; max: no time limit
};
