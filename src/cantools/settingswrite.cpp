#include "cantools/settingswrite.h"

#include "can/registers/canregistertask.h"

#include <QCoreApplication>

QString settingswrite::text(const QString &unit, int result)
{
    const char *const context = "SettingsWrite";
    switch (result) {
    case CanRegisterTask::JobDone:
        return QCoreApplication::translate(context, "%1 settings written").arg(unit);
    case CanRegisterTask::JobRefused:
        return QCoreApplication::translate(context, "%1 settings not written: the unit refused them").arg(unit);
    case CanRegisterTask::JobNoAnswer:
        return QCoreApplication::translate(context, "%1 settings not written: the unit did not answer").arg(unit);
    default:
        return QCoreApplication::translate(context, "%1 settings not written: the write was cut short").arg(unit);
    }
}

SettingsWriteWatch::SettingsWriteWatch(CanRegisterTask &task, uint8_t node, const QString &unit, QObject *parent)
    : QObject(parent), m_task(task), m_node(node), m_unit(unit)
{
}

void SettingsWriteWatch::start(const QMap<quint32, quint32> &registers)
{
    m_task.register_write_commit(m_node, registers);
    // An empty map ends whatever job ran (the dialog's read) and writes nothing.
    if (registers.isEmpty()) {
        m_done = true;
        deleteLater();
        return;
    }
    // The link is lent to another user: the request was not taken.
    if (m_task.run_command() != CMD_WRITE_COMMIT || m_task.run_node() != m_node) {
        finish(CanRegisterTask::JobInterrupted);
        return;
    }
    // Listening starts only now: a job this one replaced ends inside the
    // request, and its end is not ours. Ours comes with a frame of the unit.
    connect(&m_task, &CanRegisterTask::s_register_job_end, this, [this](uint8_t TA, int command, int result, int) {
        if (TA == m_node && command == CMD_WRITE_COMMIT)
            finish(result);
    });
}

void SettingsWriteWatch::finish(int result)
{
    if (m_done)
        return;
    m_done = true;
    emit sigResult(settingswrite::text(m_unit, result));
    deleteLater();
}

void RegisterReadWatch::watch(CanRegisterTask *task, uint8_t node)
{
    disconnect(m_connection);
    if (!task)
        return;
    // A read cut short by another job says nothing about the unit.
    m_connection = connect(task, &CanRegisterTask::s_register_job_end, this,
                           [this, node](uint8_t TA, int command, int result, int answers) {
                               if (TA == node && command == CMD_READ && answers == 0
                                   && result != CanRegisterTask::JobInterrupted)
                                   emit unanswered();
                           });
}

QString RegisterReadWatch::unansweredText()
{
    return QCoreApplication::translate("RegisterEdits", "The unit did not answer.\nOK writes nothing.");
}
