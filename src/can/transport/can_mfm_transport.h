#pragma once
#include "can/transport/can_base.h"
#include "can/transport/mfmframe.h"

#include <QByteArray>
#include <QTimer>
#include <cstdint>

// Segmented point-to-point transport (class-2 identifiers): single frames,
// a first frame carrying a 12-bit length, consecutive frames with a 4-bit
// sequence number, and flow-control frames. Each side handles one message
// at a time; the buffers are fixed so nothing is allocated per frame.

constexpr int MFM_MAX_MESSAGE = MfmFrame::MaxLength;
constexpr int MFM_TRANSFER_TIMEOUT_MS = 30000;

// Receive side: reassembles one incoming message addressed to the own node.
class can_mfm_rec_transport : public can_send_message
{
    Q_OBJECT
public:
    explicit can_mfm_rec_transport(QObject *parent = nullptr);

    // -1 when already armed, else clears everything, arms (state 1) and returns 1.
    int mfm_rec_arm();
    // -2 null frame or not armed, -1 not addressed to us, 0 taken or ignored, 1 message complete.
    int mfm_rec_frame(const can_msg_t *frame);
    // Copies the complete message; see the implementation for the result codes.
    int16_t mfm_rec_get(uint32_t *id, uint8_t *buffer, int16_t size);
    int mfm_rec_complete() const;
    int mfm_rec_state() const;
    void mfm_rec_reset();

    // Receive states.
    enum { REC_RESET = 0, REC_IDLE = 1, REC_RECEIVING = 2, REC_COMPLETE = 3, REC_BAD = 4 };

public slots:
    void mfm_rec_timeout();

signals:
    void s_mfm_rec_done();
    void s_mfm_rec_timeout();

protected:
    void mfm_rec_clear();
    void mfm_rec_finish();

    bool m_rec_armed = false;
    int m_rec_state = REC_RESET;
    uint32_t m_rec_id = 0;
    uint8_t m_rec_sequence = 0;
    uint16_t m_rec_count = 0;
    uint16_t m_rec_total = 0;
    uint8_t m_rec_buffer[MFM_MAX_MESSAGE];
    QTimer m_rec_timer;
};

// Send side: sends one outgoing message, paced by a tick timer and guarded by
// a deadline that every accepted flow control pushes back.
class can_mfm_send_transport : public can_mfm_rec_transport
{
    Q_OBJECT
public:
    explicit can_mfm_send_transport(QObject *parent = nullptr);

    // 1 started; -2 busy with the same target, -1 busy with another, -3 too long.
    int mfm_tx_start(uint32_t id, uint8_t target, const uint8_t *data, uint16_t length);
    // 1 when the frame is a flow control for the message being sent.
    int mfm_tx_flow_control(const can_msg_t *frame);
    int mfm_tx_success() const;
    int mfm_tx_finished() const;
    int mfm_tx_result() const;
    void mfm_tx_reset();

    // Send states and flow-control results.
    enum { TX_IDLE = 0, TX_START = 1, TX_WAIT_FIRST_FC = 2, TX_SENDING = 3, TX_WAIT_FINAL_FC = 4,
           TX_REPORT = 5, TX_REPORTED = 6 };
    enum { TX_RES_WAITING = 1, TX_RES_CONTINUE = 2, TX_RES_REFUSED = 3, TX_RES_ACCEPTED = 4,
           TX_RES_OTHER = 5, TX_RES_WRONG_SERVICE = 8 };

public slots:
    void mfm_tx_tick();
    void mfm_tx_timeout();

signals:
    void s_mfm_tx_done();
    void s_mfm_tx_timeout();

protected:
    void mfm_tx_clear();
    void mfm_tx_send(const uint8_t (&bytes)[8]);

    bool m_tx_active = false;
    int m_tx_state = TX_IDLE;
    int m_tx_result = 0;
    uint32_t m_tx_id = 0;
    uint8_t m_tx_target = 0;
    uint8_t m_tx_sequence = 0;
    uint16_t m_tx_sent = 0;
    uint16_t m_tx_total = 0;
    uint8_t m_tx_buffer[MFM_MAX_MESSAGE];
    QTimer m_tx_tick_timer;
    QTimer m_tx_send_timer;
};

// Last replies of the services, read directly by their users.
struct MfmVersion {
    bool valid = false;
    uint32_t BL = 0, DATE = 0, PCB = 0, FW = 0;
};

struct MfmVersionExtended {
    bool valid = false;
    uint32_t PCB = 0, DATE = 0, BL = 0, BL2 = 0, FW = 0, FLAG = 0, D2 = 0, D3 = 0;
};

struct MfmLogList {
    bool valid = false;
    uint32_t first = 0;
    uint32_t last = 0;
};

struct MfmLogSize {
    bool valid = false;
    uint32_t index = 0;
    uint32_t size = 0;
};

struct MfmLogContent {
    bool valid = false;
    QByteArray bytes;
    uint32_t argument = 0; // the log index the content was requested for
};

struct MfmLogChunkState {
    bool first_expected = true;
    uint8_t kind = 0;
    uint8_t sequence = 0;
    uint32_t expected = 0; // length L announced by the unit
    uint32_t received = 0;
};

// Request/reply services of the units over the segmented transport.
class can_mfm_transport : public can_mfm_send_transport
{
    Q_OBJECT
public:
    explicit can_mfm_transport(QObject *parent = nullptr);

    // Service numbers (identifier bits 8-19 of class-2 frames).
    enum Service : uint32_t {
        SRV_VERSION = 0, SRV_VERSION_REPLY = 1,
        SRV_BOOTLOADER = 2, SRV_BOOTLOADER_REPLY = 3,
        SRV_APPLICATION = 4, SRV_APPLICATION_REPLY = 5,
        SRV_LOGFILE = 6, SRV_REGISTER = 7, SRV_LEVEL = 8,
        SRV_CHALLENGE = 9, SRV_CHALLENGE_ANSWER = 10,
        SRV_VERSION_EXT = 21, SRV_VERSION_EXT_REPLY = 22,
        SRV_BT_BOOTLOADER = 24, SRV_BT_BOOTLOADER_REPLY = 25,
        SRV_OPTION = 28
    };

    // The final flow control a reply is answered with: the unit's sender
    // waits for it before it takes the message as delivered.
    static constexpr uint8_t ANSWER_REFUSED = MfmFrame::RefuseByte;
    static constexpr uint8_t ANSWER_ACCEPTED = MfmFrame::AcceptByte;

    // Log-file commands.
    enum { LOG_CMD_LIST = 0, LOG_CMD_READ = 4, LOG_CMD_SIZE = 5 };

    // Key mixed into the digest that answers a unit's challenge.
    static constexpr uint32_t CHALLENGE_KEY = 0x5e1b0d97;
    // A unit answers a directly sent request within milliseconds; after this
    // long the request is given up so one lost frame cannot stall every later job.
    static constexpr int REPLY_TIMEOUT_MS = 5000;
    // Upper bound of a log's content that a unit may announce.
    static constexpr uint32_t LOG_CONTENT_LIMIT = 16u * 1024u * 1024u;

    int level_request(uint8_t TA, uint8_t level);
    int register_request(uint8_t TA, uint8_t op, uint8_t flags, uint8_t reg, uint32_t value);
    int register_request_commit(uint8_t TA);
    int register_request_read(uint8_t TA, uint8_t reg);
    int register_request_write(uint8_t TA, uint8_t reg, uint32_t value);

    int option_request(uint8_t TA, uint8_t op, uint8_t flags, uint8_t setting, uint32_t value);
    int option_request_read(uint8_t TA, uint8_t setting);
    int option_request_write(uint8_t TA, uint8_t setting, uint16_t value);
    int option_request_op3(uint8_t TA, uint8_t setting, uint32_t value);
    uint8_t option_result(uint32_t *value) const;

    int getVersion(uint8_t TA);
    int getVersionExtended(uint8_t TA);
    int enterBootloader(uint8_t TA);
    int enterApplication(uint8_t TA);
    int enterBluetoothBootloader(uint8_t TA);

    int logfile_request(uint8_t TA, uint8_t command, uint32_t argument);
    int logfile_list(uint8_t TA) { return logfile_request(TA, LOG_CMD_LIST, 1); }
    int logfile_read(uint8_t TA, uint32_t index) { return logfile_request(TA, LOG_CMD_READ, index); }
    int logfile_size(uint8_t TA, uint32_t index) { return logfile_request(TA, LOG_CMD_SIZE, index); }

    bool mfm_idle() const;
    bool mfm_pending() const { return m_pending; }
    // A log-file request was sent and its transfer has not ended yet: the
    // unit still sends chunks although the request itself is delivered.
    bool mfm_log_active() const { return m_log_active; }
    uint8_t mfm_target() const { return m_target; }

    // Dispatcher entry: flow-control check of the send side, then the receive side.
    void mfm_handleFrame(can_msg_t frame);

    // Last replies (read by the log download and the version users).
    MfmVersion m_version;
    MfmVersionExtended m_version_ext;
    MfmLogList m_log_list;
    MfmLogSize m_log_size;
    MfmLogContent m_log_content;
    MfmLogChunkState m_log_chunk;

public slots:
    void get_mfm_rec_done();
    void get_mfm_rec_timeout();
    void get_mfm_tx_done();
    void get_mfm_tx_timeout();
    // The reply of a directly sent request did not come.
    void get_reply_timeout();

signals:
    void s_register(uint8_t TA, uint16_t id, uint32_t data);
    void s_register_nack(uint8_t TA, uint16_t id, uint32_t data);
    void s_option(uchar TA, uchar cmd, uchar status, uchar setting, uint value);
    void step_next();
    void step_timeout();
    void s_getVersionValid();
    void s_getVersionExtendedValid();
    void s_enterBootloader();
    void s_enterApplication();
    void s_enterBluetoothBootloader();
    void s_logfile_list();
    void s_logfile_size_valid();
    void s_logfile_valid();

protected:
    // Common prologue of every request: pending, target, the two 0xFFF
    // broadcasts, and a freshly armed transport.
    void begin_request(uint8_t TA);
    int send_direct(uint32_t service, uint8_t b1, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0,
                    uint8_t b5 = 0, uint8_t b6 = 0, uint8_t b7 = 0);
    void answer(uint32_t service, uint8_t code);
    void finish_pending();
    void fail_step();
    // One handler per service a reply comes on; m holds the n bytes of the
    // reply, which comes from the current target.
    void reply_version(const uint8_t *m, int n);
    void reply_version_extended(const uint8_t *m, int n);
    void reply_register(const uint8_t *m, int n);
    void reply_option(const uint8_t *m, int n);
    void reply_challenge(const uint8_t *m, int n);
    void handle_logfile(const uint8_t *m, int n);
    bool log_chunk(const uint8_t *m, int n);
    void log_refuse();
    void finish_log();

    uint8_t m_target = 0;
    bool m_pending = false;
    bool m_log_active = false;
    uint8_t m_option_status = 0;
    uint8_t m_option_setting = 0;
    uint32_t m_option_value = 0;
    uint8_t m_reply_buffer[MFM_MAX_MESSAGE];
    QTimer m_reply_timer;
};
