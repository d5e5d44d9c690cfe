// The race-detector build's view of Qt's own synchronisation.
//
// The system's Qt is not built with ThreadSanitizer. On Linux its mutexes,
// semaphores and thread ends work on futexes and atomics inside libQt5Core,
// which the detector does not see, and an event posted to another thread is
// handed over under such a mutex. Without help every value that crosses a
// thread that way is reported as a race: a result read after QThread::wait(),
// a member read under a QMutex another thread wrote under it, a line handed
// to the GUI thread by a queued signal.
//
// This library is linked first into every program of the ThreadSanitizer tree
// (-DDORVANIK_TSAN=ON) and takes the place of the Qt functions our code and
// Qt's other libraries call, telling the detector what each one orders
// (release before handing over, acquire after taking). libQt5Core calls its
// own functions directly, so what it does inside itself stays unseen;
// tools/tsan.supp leaves out the C library calls it makes.
//
// A queued hand-over is ordered by what both sides know: an emission
// releases its sender, and a slot called for it acquires its sender
// (QObject::sender()); an event posted to an object releases the object and
// its delivery acquires it; a slot object (lambda, member function) passes
// from its building to its calls to its destruction. The acquire takes the
// sender's latest release, which may come after the emission the slot
// answers: a race between the two is missed, never invented. Qt copies a
// queued argument after the emission began; a report on a copy of one of
// our registered types, made by QMetaType inside Qt, would be Qt's copy.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

// Qt's hook for watching every signal emission (qobject_p.h, Qt 5.15).
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject *caller, int index, void **argv);
    using EndCallback = void (*)(QObject *caller, int index);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {

void *realFunction(const char *mangled)
{
    void *f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "qtsync: %s not found in Qt: %s\n", mangled, dlerror());
        std::abort();
    }
    return f;
}

// The next definition of a Qt function, looked up once on first use (a
// library's constructor may lock a mutex before this one's has run).
#define REAL(type, mangled)                                                                                   \
    static const auto real = reinterpret_cast<type>(realFunction(mangled))

// Where a thread's end is released to wait(); not the thread object itself,
// which the thread's earlier emissions release to their slots: a slot run
// after the end would otherwise see all of the thread's work as handed over.
void *endOf(const QThread *thread) { return reinterpret_cast<char *>(const_cast<QThread *>(thread)) + 1; }

// Everything the emitting thread did so far reaches each slot the emission
// calls, in this thread or queued to another. A thread's finished signal
// (emitted by the thread, which counts as finished while it does) releases
// its end.
void onSignalBegin(QObject *sender, int, void **)
{
    auto *thread = qobject_cast<QThread *>(sender);
    if (thread && thread == QThread::currentThread() && thread->isFinished())
        __tsan_release(endOf(thread));
    else
        __tsan_release(sender);
}

// An event delivered to an object: what was done before posting it.
bool onEventNotify(void **data)
{
    __tsan_acquire(data[0]); // the receiver
    return false;            // the event is delivered as usual
}

// QObject::sender() is protected; it names the object whose emission the
// slot being called answers.
struct SenderOf : QObject {
    static QObject *of(QObject *receiver) { return static_cast<SenderOf *>(receiver)->sender(); }
};

QSignalSpyCallbackSet g_spies = {onSignalBegin, nullptr, nullptr, nullptr};

__attribute__((constructor)) void installHooks()
{
    qt_register_signal_spy_callbacks(&g_spies);
    QInternal::registerCallback(QInternal::EventNotifyCallback, onEventNotify);
}

// A slot object (a lambda or member function given to connect() or to a
// queued invokeMethod) is built in one thread, called in another and
// destroyed in whichever drops the last reference; Qt hands it over through
// its connection lock and an atomic count inside libQt5Core. Each is wrapped
// so that its building is released to every call, and every call to its
// destruction. A blocking queued call also releases its end to the waiting
// caller (waiter, on the caller's stack; Qt wakes it through a semaphore of
// its own, and drops its last reference before the caller goes on).
struct HandOverSlot : QtPrivate::QSlotObjectBase {
    static HandOverSlot *wrap(QtPrivate::QSlotObjectBase *inner, void *waiter = nullptr)
    {
        auto *s = new HandOverSlot(inner, waiter);
        __tsan_release(s);
        return s;
    }
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *s = static_cast<HandOverSlot *>(self);
        switch (which) {
        case 0: // Destroy
            __tsan_acquire(s);
            s->inner->destroyIfLastRef();
            delete s;
            break;
        case 1: { // Call
            __tsan_acquire(s);
            if (receiver)
                if (QObject *sender = SenderOf::of(receiver))
                    __tsan_acquire(sender);
            void *const waiter = s->waiter;
            s->inner->call(receiver, args);
            __tsan_release(s); // the last touch of s: another thread may free it next
            if (waiter)
                __tsan_release(waiter);
            break;
        }
        case 2: // Compare (disconnect, unique connections)
            *ret = s->inner->compare(args);
            break;
        }
    }

private:
    HandOverSlot(QtPrivate::QSlotObjectBase *inner, void *waiter)
        : QSlotObjectBase(&impl), inner(inner), waiter(waiter)
    {
    }
    QtPrivate::QSlotObjectBase *const inner;
    void *const waiter;
};

} // namespace

// Mutexes: QMutexLocker and QMutex::lock() call these; QBasicMutex's inline
// fast path is an atomic on the mutex's address, which the detector sees, and
// its slow path ends in lockInternal/unlockInternal.
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(void (*)(QMutex *), "_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(bool (*)(QMutex *, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    REAL(void (*)(QMutex *), "_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(void (*)(QBasicMutex *), "_ZN11QBasicMutex12lockInternalEv");
    real(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(bool (*)(QBasicMutex *, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    REAL(void (*)(QBasicMutex *), "_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    real(this);
}

// A wait gives up the mutex inside Qt and takes it back before returning.
bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    REAL(bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex);
    const bool woken = real(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    __tsan_acquire(this);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    REAL(bool (*)(QWaitCondition *, QMutex *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = real(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    __tsan_acquire(this);
    return woken;
}

void QWaitCondition::wakeOne()
{
    REAL(void (*)(QWaitCondition *), "_ZN14QWaitCondition7wakeOneEv");
    __tsan_release(this);
    real(this);
}

void QWaitCondition::wakeAll()
{
    REAL(void (*)(QWaitCondition *), "_ZN14QWaitCondition7wakeAllEv");
    __tsan_release(this);
    real(this);
}

void QSemaphore::acquire(int n)
{
    REAL(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi");
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    REAL(bool (*)(QSemaphore *, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool got = real(this, n);
    if (got)
        __tsan_acquire(this);
    return got;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    REAL(bool (*)(QSemaphore *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool got = real(this, n, timeout);
    if (got)
        __tsan_acquire(this);
    return got;
}

void QSemaphore::release(int n)
{
    REAL(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    real(this, n);
}

// A thread's end: its finished signal released it (above).
bool QThread::wait(QDeadlineTimer deadline)
{
    REAL(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        __tsan_acquire(endOf(this));
    return ended;
}

bool QThread::wait(unsigned long time)
{
    REAL(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        __tsan_acquire(endOf(this));
    return ended;
}

bool QThread::isFinished() const
{
    REAL(bool (*)(const QThread *), "_ZNK7QThread10isFinishedEv");
    const bool finished = real(this);
    if (finished)
        __tsan_acquire(endOf(this));
    return finished;
}

bool QThread::isRunning() const
{
    REAL(bool (*)(const QThread *), "_ZNK7QThread9isRunningEv");
    const bool running = real(this);
    if (!running)
        __tsan_acquire(endOf(this));
    return running;
}

// An event loop left on another thread's request.
void QThread::exit(int returnCode)
{
    REAL(void (*)(QThread *, int), "_ZN7QThread4exitEi");
    __tsan_release(this);
    real(this, returnCode);
}

void QThread::quit()
{
    REAL(void (*)(QThread *), "_ZN7QThread4quitEv");
    __tsan_release(this);
    real(this);
}

int QThread::exec()
{
    REAL(int (*)(QThread *), "_ZN7QThread4execEv");
    const int code = real(this);
    __tsan_acquire(this);
    return code;
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    REAL(void (*)(QObject *, QEvent *, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(receiver);
    real(receiver, event, priority);
}

void QObject::deleteLater()
{
    REAL(void (*)(QObject *), "_ZN7QObject11deleteLaterEv");
    __tsan_release(this);
    real(this);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    REAL(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
         "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (type != Qt::BlockingQueuedConnection)
        return real(object, HandOverSlot::wrap(slot), type, ret);
    char waiter;
    const bool ok = real(object, HandOverSlot::wrap(slot, &waiter), type, ret);
    __tsan_acquire(&waiter);
    return ok;
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot,
                                             Qt::ConnectionType type, const int *types,
                                             const QMetaObject *senderMetaObject)
{
    REAL(QMetaObject::Connection(*)(const QObject *, void **, const QObject *, void **, QtPrivate::QSlotObjectBase *,
                                    Qt::ConnectionType, const int *, const QMetaObject *),
         "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    return real(sender, signal, receiver, slotPtr, slot ? HandOverSlot::wrap(slot) : nullptr, type, types,
                senderMetaObject);
}

bool QMetaObject::invokeMethod(QObject *obj, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    REAL(bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                  QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                  QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument),
         "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_"
         "S7_S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(obj); // delivered as an event to obj
    return real(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}
