#include "can/registers/canregistertask.h"

CanRegisterTask::CanRegisterTask(QObject *parent) : can_mfm_transport(parent)
{
    connect(this, &can_mfm_transport::step_next, this, &CanRegisterTask::run_next);
    connect(this, &can_mfm_transport::step_timeout, this, &CanRegisterTask::run_failed);
    // Answers arrive before the step they complete; only those of the job's node count.
    connect(this, &can_mfm_transport::s_register, this, [this](uint8_t TA, uint16_t, uint32_t) {
        if (m_job_live && TA == m_node)
            ++m_job_answers;
    });
    connect(this, &can_mfm_transport::s_register_nack, this, [this](uint8_t TA, uint16_t, uint32_t) {
        if (m_job_live && TA == m_node)
            m_job_refused = true;
    });
}

void CanRegisterTask::run_hold(bool hold)
{
    m_hold = hold;
    if (!hold) {
        // A job frozen by the hold never finished.
        m_job_interrupted = true;
        run_stop();
        m_job_interrupted = false;
    }
}

bool CanRegisterTask::run_busy() const
{
    if (m_hold)
        return true;
    if (!mfm_idle())
        return true;
    return m_command != CMD_STOP;
}

// Every request slot: nothing while the link is lent out; otherwise the new
// job replaces whatever ran and takes its first step at once.
void CanRegisterTask::run_request(uint8_t TA, CMDTYPE cmd, const QList<quint32> &ids,
                                  const QMap<quint32, quint32> &values)
{
    if (m_hold)
        return;
    run_start(TA, cmd);
    m_id_list = ids;
    m_value_map = values;
    run_next();
}

void CanRegisterTask::register_read(uint8_t TA, QList<quint32> list) { run_request(TA, CMD_READ, list, {}); }
void CanRegisterTask::register_write(uint8_t TA, QMap<quint32, quint32> list) { run_request(TA, CMD_WRITE, {}, list); }
void CanRegisterTask::register_write_commit(uint8_t TA, QMap<quint32, quint32> list)
{
    run_request(TA, CMD_WRITE_COMMIT, {}, list);
}
void CanRegisterTask::register_commit(uint8_t TA) { run_request(TA, CMD_COMMIT, {}, {}); }

void CanRegisterTask::run_start(int id, CMDTYPE cmd)
{
    // The job this one replaces ends here; whoever waits for it must hear so.
    const uint8_t oldNode = m_node;
    const CMDTYPE oldCommand = m_command;
    m_step = 0;
    m_node = uint8_t(id);
    m_command = cmd;
    m_id_list.clear();
    m_value_map.clear();
    mfm_rec_reset();
    mfm_tx_reset();
    run_report(oldNode, oldCommand, JobInterrupted);
}

void CanRegisterTask::run_next()
{
    if (m_hold)
        return;
    switch (m_command) {
    case CMD_STOP:
        // No job of ours: a step event then belongs to a log transfer whose
        // request was just delivered while its chunks still come; resetting
        // the transport here would cut that transfer off.
        if (!mfm_log_active())
            run_stop();
        break;
    case CMD_COMMIT: run_next_commit(); break;
    case CMD_READ: run_next_read(); break;
    case CMD_WRITE: run_next_write(); break;
    case CMD_WRITE_COMMIT: run_next_write_commit(); break;
    }
}

void CanRegisterTask::run_failed()
{
    if (m_job_live && mfm_tx_result() == TX_RES_REFUSED)
        m_job_refused = true;
    run_stop();
}

void CanRegisterTask::run_stop()
{
    const uint8_t node = m_node;
    const CMDTYPE command = m_command;
    m_node = 0;
    m_step = 0;
    m_command = CMD_STOP;
    m_id_list.clear();
    m_value_map.clear();
    mfm_rec_reset();
    mfm_tx_reset();
    // With both sides reset the request still out can never be answered: left
    // pending it would keep the task busy, and the presence reads with it,
    // until some later request of a user.
    finish_pending();
    // A commit the unit answered stays written whatever became of the level
    // request after it; the hold's stop cuts a job short; anything else
    // stopped on a request that failed. The end is told before the stop
    // signal, whose listener may start the next job.
    JobResult result = JobNoAnswer;
    if (m_commit_answered && !m_job_refused)
        result = JobDone;
    else if (m_job_refused)
        result = JobRefused;
    else if (m_job_interrupted)
        result = JobInterrupted;
    run_report(node, command, result);
    emit s_register_stop();
}

void CanRegisterTask::run_report(uint8_t node, CMDTYPE command, JobResult result)
{
    if (!m_job_live)
        return;
    const int answers = m_job_answers;
    m_job_live = false;
    m_job_refused = false;
    m_commit_answered = false;
    m_job_answers = 0;
    emit s_register_job_end(node, int(command), int(result), answers);
}

void CanRegisterTask::run_done()
{
    const CMDTYPE command = m_command;
    m_command = CMD_STOP;
    m_step = 0;
    // The unit's last final flow control also reached the receive side, which
    // then waits for a message that never comes: left alone it would keep the
    // transport busy (and the presence ping from reading) until its 30 s
    // time-out, which then stops a job that already ended.
    mfm_rec_reset();
    mfm_tx_reset();
    run_report(m_node, command, m_job_refused ? JobRefused : JobDone);
    emit s_register_done();
}

// Every job walks the same road: level 3, one register request per entry of
// its list, the commit when the job has one, level 0, done. Jobs differ only
// in whether they carry registers and whether they commit, so one walker
// serves all four and the step numbers stay those of each job's table.
bool CanRegisterTask::run_has_registers() const
{
    return m_command == CMD_READ ? !m_id_list.isEmpty() : !m_value_map.isEmpty();
}

bool CanRegisterTask::run_send_next_register()
{
    if (!run_has_registers())
        return false;
    if (m_command == CMD_READ) {
        register_request_read(m_node, uint8_t(m_id_list.takeFirst() & 0xFF));
        return true;
    }
    const auto first = m_value_map.begin();
    const quint32 reg = first.key();
    const quint32 value = first.value();
    m_value_map.erase(first);
    register_request_write(m_node, uint8_t(reg & 0xFF), value);
    return true;
}

void CanRegisterTask::run_next_job_step(bool registers, bool commit)
{
    switch (m_step) {
    case 0:
        if (registers && !run_has_registers()) {
            m_command = CMD_STOP;
            return;
        }
        m_step = 1;
        m_job_live = true;
        m_job_refused = false;
        m_commit_answered = false;
        m_job_answers = 0;
        level_request(m_node, 3);
        return;
    case 1:
        if (registers && run_send_next_register())
            return;
        m_step = 2;
        if (commit)
            register_request_commit(m_node);
        else
            level_request(m_node, 0);
        return;
    case 2:
        if (!commit) {
            run_done();
            return;
        }
        // The unit's reply to the commit is this step's event; a refusal
        // came as a negative answer just before it.
        m_commit_answered = true;
        m_step = 3;
        level_request(m_node, 0);
        return;
    case 3:
        if (commit) {
            run_done();
            return;
        }
        break;
    default:
        break;
    }
    run_stop();
}

void CanRegisterTask::run_next_read() { run_next_job_step(true, false); }
void CanRegisterTask::run_next_write() { run_next_job_step(true, false); }
void CanRegisterTask::run_next_write_commit() { run_next_job_step(true, true); }
void CanRegisterTask::run_next_commit() { run_next_job_step(false, true); }
