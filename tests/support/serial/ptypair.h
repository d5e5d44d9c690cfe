#pragma once
#include <QProcess>
#include <QString>

// A pair of connected pseudo-terminals made by socat: the tool's side opens
// adapterPath(), the stand-in on the far end of the line opens unitPath(). Both
// paths are fixed links, so stopping and starting the pair again brings back
// the same names, as a device that is unplugged and plugged in again does.
class PtyPair
{
public:
    explicit PtyPair(const QString &dir);
    ~PtyPair();

    bool start(int timeoutMs = 5000);
    void stop();
    bool running() const;

    QString adapterPath() const { return m_dir + QStringLiteral("/adapter"); }
    QString unitPath() const { return m_dir + QStringLiteral("/unit"); }

private:
    QString m_dir;
    QProcess m_socat;
};
