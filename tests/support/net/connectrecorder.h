#pragma once
// Runs a program under strace and lists every address it tried to connect
// to, so a test can prove that nothing but loopback was contacted.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

class ConnectRecorder
{
public:
    explicit ConnectRecorder(const QString &workDir);
    ~ConnectRecorder();

    static bool available();
    // The system calls traced besides connect (strace's names, e.g.
    // "openat,clone3"), for a test that also reads the trace's order.
    void traceAlso(const QString &calls) { m_also = calls; }

    // Starts program under the recorder; false when it did not start. With
    // privateNetwork and the rights for it, the run gets a network namespace
    // of its own with only loopback up.
    bool start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               bool privateNetwork = true);
    // The pid of the program itself (not of the tracer); 0 until it has run.
    qint64 programPid(int timeoutMs = 20000) const;
    bool waitForFinished(int timeoutMs);
    // Exit code of the program (strace hands it on).
    int exitCode() const { return m_process.exitCode(); }
    // False when the program (and so the tracer) died of a signal.
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    QByteArray output() { return m_process.readAllStandardOutput(); }
    QByteArray errors() { return m_process.readAllStandardError(); }

    QString tracePath() const { return m_tracePath; }
    // "AF_INET 1.2.3.4", "AF_INET6 ::1" for every connect() in the trace.
    QStringList addresses() const;
    // Those outside 127.0.0.0/8 and ::1.
    QStringList nonLoopback() const;
    static bool isLoopback(const QString &address);
    static QStringList parseTrace(const QString &trace);

private:
    QString m_dir;
    QString m_tracePath;
    QString m_pidPath;
    QString m_also;
    QProcess m_process;
};

} // namespace testsupport
