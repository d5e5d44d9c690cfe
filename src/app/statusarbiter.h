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
//
// A failure of the background work (the server document, a server file, an
// upload pass) holds the bar for its time as well, but shares it: the
// routine texts that follow it are shown after it on the same line, so an
// offline start still tells how many dives the folder holds. A newer failure
// or a result replaces it once it has been on the bar. One that comes while a
// result holds the bar is never lost behind it: its time begins when the
// result has gone (behind a newer result, when that one has), so it is read
// for the whole of it.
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

    // Between a held failure and the routine text that shares its line.
    static constexpr const char *Separator = "  |  ";

    explicit StatusArbiter(Clock clock = Clock());
    void setClock(Clock clock);

    // A result of the user's action: shown at once and held for ms (0: until
    // the next result). An empty result clears the bar and holds nothing.
    Shown result(const QString &text, int ms);
    // A failure of the background work: shown at once and held for ms, unless
    // a result holds the bar; then it waits and is held for ms from the
    // result's end.
    Shown failure(const QString &text, int ms);
    // A routine background text: shown at once, after a held failure on its
    // line, or waiting while a result holds the bar.
    Shown background(const QString &text, int ms);
    // Called once the held text has run out: what follows it (a failure that
    // waited behind the result, for its time from the result's end; else the
    // waiting routine text if it is still within its time). Nothing while the
    // held text still holds.
    Shown expire();

    // The result or failure that holds the bar now, empty when none does.
    QString held() const;
    // The line the bar shows for it: a held failure with the routine text
    // that shares it. Empty when nothing holds.
    QString heldLine() const;
    // The newest routine text waiting behind a result or sharing a failure's
    // line, empty when none is within its time.
    QString waiting() const;
    // A failure held or waiting behind a result, empty when none is within
    // its time.
    QString failureText() const;
    // What is left of the held text's time; -1 when none holds or when it
    // holds until replaced.
    qint64 heldForMs() const;

private:
    struct Timed
    {
        QString text;
        qint64 from = 0;
        qint64 until = -1; // -1: none; max: no time limit
        int ms = 0;

        bool within(qint64 now) const { return until >= 0 && from <= now && now < until; }
        // Its time has not begun: it waits for the result ahead of it.
        bool ahead(qint64 now) const { return until >= 0 && now < from; }
        void clear() { *this = Timed(); }
    };

    qint64 now() const;
    // The failure's time set to begin at from (max: when a result without a
    // time limit has been replaced).
    void startFailureAt(qint64 from);
    // The failure with the routine text on its line, for what is left of the
    // failure's time.
    Shown failureLine() const;
    // The waiting routine text alone, for what is left of its time; the
    // waiting slot is emptied.
    Shown takeWaiting();

    Clock m_clock;
    Timed m_result;
    Timed m_failure;
    Timed m_waiting;
};
