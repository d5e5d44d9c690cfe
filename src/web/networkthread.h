#pragma once
#include <functional>

class QThread;

// The thread that drives the HTTP transfers of the exchanges made in the
// application's main thread, the window's: a call into the HTTP library may
// take as long as the peer's bytes make it, and the window must go on
// meanwhile. It starts with the first such exchange and stops when the
// application goes, after the transfers still in it have closed their
// connections (with a bound: the program does not hang at exit).
namespace networkthread {

// The thread, started if it is not yet; null once the application has gone
// or when there is none. Called from the main thread only.
QThread *start();
// Whether thread is the network thread, running.
bool isIt(const QThread *thread);
// Runs fn in the network thread, later, in the order posted; false (fn not
// run) when it is not running.
bool post(std::function<void()> fn);
// Stops it, once what was posted before has run, waiting for that with a
// bound; it does not start again. The application's end calls it.
void stop();

} // namespace networkthread
