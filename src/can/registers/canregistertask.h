#pragma once
#include "can/transport/can_mfm_transport.h"

#include <QList>
#include <QMap>
#include <cstdint>

// Register job kinds.
enum CMDTYPE { CMD_STOP = 0, CMD_COMMIT = 1, CMD_READ = 2, CMD_WRITE = 3, CMD_WRITE_COMMIT = 4 };

// Runs one register job at a time against one node: every job is framed by
// a level request of 3 and one of 0, and advances one request per transport
// event (step_next -> run_next, step_timeout -> run_stop). The hold flag lends
// the link to another user (firmware download, log download).
class CanRegisterTask : public can_mfm_transport
{
    Q_OBJECT
public:
    // How a job that sent something ended (s_register_job_end).
    enum JobResult {
        JobDone = 0,        // every step answered; a commit job: the commit was answered
        JobRefused = 1,     // the unit refused a register or the level
        JobNoAnswer = 2,    // a request went unanswered (the transport's time limit)
        JobInterrupted = 3, // a new job, or the hold, cut it short
    };

    explicit CanRegisterTask(QObject *parent = nullptr);

    void run_hold(bool hold);
    bool run_held() const { return m_hold; }
    bool run_busy() const;

    uint8_t run_node() const { return m_node; }
    int run_step() const { return m_step; }
    CMDTYPE run_command() const { return m_command; }

public slots:
    void register_read(uint8_t TA, QList<quint32> list);
    void register_write(uint8_t TA, QMap<quint32, quint32> list);
    void register_write_commit(uint8_t TA, QMap<quint32, quint32> list);
    void register_commit(uint8_t TA);

    void run_start(int id, CMDTYPE cmd);
    void run_next();
    void run_stop();

    void run_next_commit();
    void run_next_read();
    void run_next_write();
    void run_next_write_commit();

signals:
    void s_register_done();
    void s_register_stop();
    // Once per job that sent a frame, after the task is idle again: its node,
    // CMDTYPE, JobResult and the number of positive register answers it got.
    void s_register_job_end(uint8_t TA, int command, int result, int answers);

protected:
    void run_done();
    // step_timeout: the failed step ends the job like run_stop, noting a refusal first.
    void run_failed();
    // Ends the job that sent something, if any, with its result.
    void run_report(uint8_t node, CMDTYPE command, JobResult result);
    void run_request(uint8_t TA, CMDTYPE cmd, const QList<quint32> &ids, const QMap<quint32, quint32> &values);
    void run_next_job_step(bool registers, bool commit);
    bool run_has_registers() const;
    bool run_send_next_register();

    bool m_hold = false;
    uint8_t m_node = 0;
    int m_step = 0;
    CMDTYPE m_command = CMD_STOP;
    QList<quint32> m_id_list;
    QMap<quint32, quint32> m_value_map;

    // The job in progress as its end will report it.
    bool m_job_live = false;
    bool m_job_refused = false;
    bool m_commit_answered = false;
    bool m_job_interrupted = false;
    int m_job_answers = 0;
};
