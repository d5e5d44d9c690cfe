#pragma once
// What the user learns of a settings write and of a settings read, without
// widgets. A write runs on after its dialog has closed, so its end is told in
// a text for the status bar; a read the unit leaves unanswered must not keep
// its dialog waiting for ever.
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>

class CanRegisterTask;

namespace settingswrite {
// The line for the end of a write to the unit called unit; result is a
// CanRegisterTask::JobResult.
QString text(const QString &unit, int result);
} // namespace settingswrite

// Watches the write-and-commit job it starts and reports its end once, then
// deletes itself. An empty map is handed over all the same (it ends the job
// in progress) and nothing is reported.
class SettingsWriteWatch : public QObject
{
    Q_OBJECT
public:
    SettingsWriteWatch(CanRegisterTask &task, uint8_t node, const QString &unit, QObject *parent = nullptr);

    // Connect sigResult first: a request the task does not take ends at once.
    void start(const QMap<quint32, quint32> &registers);

signals:
    void sigResult(QString text);

private:
    void finish(int result);

    CanRegisterTask &m_task;
    uint8_t m_node;
    QString m_unit;
    bool m_done = false;
};

// Tells when a register read of one node ends without a single answer.
class RegisterReadWatch : public QObject
{
    Q_OBJECT
public:
    explicit RegisterReadWatch(QObject *parent = nullptr) : QObject(parent) {}

    // Follows the reads of node on task from now on; a null task follows nothing.
    void watch(CanRegisterTask *task, uint8_t node);

    static QString unansweredText();

signals:
    void unanswered();

private:
    QMetaObject::Connection m_connection;
};
