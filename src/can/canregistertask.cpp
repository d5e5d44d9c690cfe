#include "can/canregistertask.h"

CanRegisterTask::CanRegisterTask(QObject *parent) : can_mfm_transport(parent)
{
    connect(this, &can_mfm_transport::step_next, this, &CanRegisterTask::run_next);
    connect(this, &can_mfm_transport::step_timeout, this, &CanRegisterTask::run_stop);
}

void CanRegisterTask::run_hold(bool hold)
{
    m_hold = hold;
    if (!hold)
        run_stop();
}

bool CanRegisterTask::run_busy() const
{
    if (m_hold)
        return true;
    if (!mfm_idle())
        return true;
    return m_command != CMD_STOP;
}

void CanRegisterTask::register_read(uint8_t TA, QList<quint32> list)
{
    if (m_hold)
        return;
    run_start(TA, CMD_READ);
    m_id_list = list;
    run_next();
}

void CanRegisterTask::register_write(uint8_t TA, QMap<quint32, quint32> list)
{
    if (m_hold)
        return;
    run_start(TA, CMD_WRITE);
    m_value_map = list;
    run_next();
}

void CanRegisterTask::register_write_commit(uint8_t TA, QMap<quint32, quint32> list)
{
    if (m_hold)
        return;
    run_start(TA, CMD_WRITE_COMMIT);
    m_value_map = list;
    run_next();
}

void CanRegisterTask::register_commit(uint8_t TA)
{
    if (m_hold)
        return;
    run_start(TA, CMD_COMMIT);
    run_next();
}

void CanRegisterTask::run_start(int id, CMDTYPE cmd)
{
    m_step = 0;
    m_node = uint8_t(id);
    m_command = cmd;
    m_id_list.clear();
    m_value_map.clear();
    mfm_rec_reset();
    mfm_tx_reset();
}

void CanRegisterTask::run_next()
{
    if (m_hold)
        return;
    switch (m_command) {
    case CMD_STOP: run_stop(); break;
    case CMD_COMMIT: run_next_commit(); break;
    case CMD_READ: run_next_read(); break;
    case CMD_WRITE: run_next_write(); break;
    case CMD_WRITE_COMMIT: run_next_write_commit(); break;
    }
}

void CanRegisterTask::run_stop()
{
    m_node = 0;
    m_step = 0;
    m_command = CMD_STOP;
    m_id_list.clear();
    m_value_map.clear();
    mfm_rec_reset();
    mfm_tx_reset();
    emit s_register_stop();
}

void CanRegisterTask::run_done()
{
    m_command = CMD_STOP;
    m_step = 0;
    // The unit's last final flow control also reached the receive side, which
    // then waits for a message that never comes: left alone it would keep the
    // transport busy (and the presence ping from reading) until its 30 s
    // time-out, which then stops a job that already ended.
    mfm_rec_reset();
    mfm_tx_reset();
    emit s_register_done();
}

void CanRegisterTask::run_next_read()
{
    switch (m_step) {
    case 0:
        if (m_id_list.isEmpty()) {
            m_command = CMD_STOP;
            return;
        }
        m_step = 1;
        level_request(m_node, 3);
        return;
    case 1:
        if (!m_id_list.isEmpty()) {
            const quint32 reg = m_id_list.takeFirst();
            register_request_read(m_node, uint8_t(reg & 0xFF));
        } else {
            m_step = 2;
            level_request(m_node, 0);
        }
        return;
    case 2:
        run_done();
        return;
    default:
        run_stop();
        return;
    }
}

void CanRegisterTask::run_next_write()
{
    switch (m_step) {
    case 0:
        if (m_value_map.isEmpty()) {
            m_command = CMD_STOP;
            return;
        }
        m_step = 1;
        level_request(m_node, 3);
        return;
    case 1:
        if (!m_value_map.isEmpty()) {
            const auto first = m_value_map.begin();
            const quint32 reg = first.key();
            const quint32 value = first.value();
            m_value_map.erase(first);
            register_request_write(m_node, uint8_t(reg & 0xFF), value);
        } else {
            m_step = 2;
            level_request(m_node, 0);
        }
        return;
    case 2:
        run_done();
        return;
    default:
        run_stop();
        return;
    }
}

void CanRegisterTask::run_next_write_commit()
{
    switch (m_step) {
    case 0:
        if (m_value_map.isEmpty()) {
            m_command = CMD_STOP;
            return;
        }
        m_step = 1;
        level_request(m_node, 3);
        return;
    case 1:
        if (!m_value_map.isEmpty()) {
            const auto first = m_value_map.begin();
            const quint32 reg = first.key();
            const quint32 value = first.value();
            m_value_map.erase(first);
            register_request_write(m_node, uint8_t(reg & 0xFF), value);
        } else {
            m_step = 2;
            register_request_commit(m_node);
        }
        return;
    case 2:
        m_step = 3;
        level_request(m_node, 0);
        return;
    case 3:
        run_done();
        return;
    default:
        run_stop();
        return;
    }
}

void CanRegisterTask::run_next_commit()
{
    switch (m_step) {
    case 0:
        m_step = 1;
        level_request(m_node, 3);
        return;
    case 1:
        m_step = 2;
        register_request_commit(m_node);
        return;
    case 2:
        m_step = 3;
        level_request(m_node, 0);
        return;
    case 3:
        run_done();
        return;
    default:
        run_stop();
        return;
    }
}
