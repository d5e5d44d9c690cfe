#include "can/transport/can_mfm_transport.h"

#include "core/byteorder.h"
#include "core/sha256.h"

#include <algorithm>
#include <cstring>

namespace {
uint8_t frameType(const can_msg_t *f) { return MfmFrame::type(f->data); }
uint8_t frameParam(const can_msg_t *f) { return MfmFrame::param(f->data); }
} // namespace

// ---------------------------------------------------------------- receive side

can_mfm_rec_transport::can_mfm_rec_transport(QObject *parent) : can_send_message(parent)
{
    std::memset(m_rec_buffer, 0, sizeof m_rec_buffer);
    m_rec_timer.setSingleShot(true);
    m_rec_timer.setInterval(MFM_TRANSFER_TIMEOUT_MS);
    connect(&m_rec_timer, &QTimer::timeout, this, &can_mfm_rec_transport::mfm_rec_timeout);
}

void can_mfm_rec_transport::mfm_rec_clear()
{
    m_rec_armed = false;
    m_rec_state = REC_RESET;
    m_rec_id = 0;
    m_rec_sequence = 0;
    m_rec_count = 0;
    m_rec_total = 0;
}

int can_mfm_rec_transport::mfm_rec_arm()
{
    if (m_rec_armed)
        return -1;
    m_rec_timer.stop();
    mfm_rec_clear();
    m_rec_armed = true;
    m_rec_state = REC_IDLE;
    return 1;
}

void can_mfm_rec_transport::mfm_rec_finish()
{
    m_rec_state = REC_COMPLETE;
    m_rec_timer.stop();
    emit s_mfm_rec_done();
}

int can_mfm_rec_transport::mfm_rec_frame(const can_msg_t *frame)
{
    if (!frame || !m_rec_armed)
        return -2;
    if (frame->data[0] != own_address)
        return -1;

    m_rec_timer.start(MFM_TRANSFER_TIMEOUT_MS);

    switch (frameType(frame)) {
    case MfmFrame::Single: {
        m_rec_id = frame->id;
        m_rec_sequence = 0;
        m_rec_total = frameParam(frame);
        // A single frame cannot carry more than six bytes, whatever it announces.
        m_rec_count = std::min<uint16_t>(m_rec_total, MfmFrame::SingleBytes);
        std::memcpy(m_rec_buffer, frame->data + 2, m_rec_count);
        mfm_rec_finish();
        return 1;
    }
    case MfmFrame::First: {
        m_rec_id = frame->id;
        m_rec_sequence = 1;
        m_rec_total = MfmFrame::firstLength(frame->data);
        m_rec_count = std::min<uint16_t>(m_rec_total, MfmFrame::FirstBytes);
        std::memcpy(m_rec_buffer, frame->data + 3, m_rec_count);
        if (m_rec_total <= MfmFrame::FirstBytes) {
            mfm_rec_finish();
            return 1;
        }
        can_msg_t fc;
        fc.id = CanId::withNode(frame->id, own_address);
        MfmFrame::flowControl(fc.data, uint8_t(CanId::node(frame->id)), MfmFrame::Continue);
        m_rec_state = REC_RECEIVING;
        send_frame(&fc, 1);
        return 0;
    }
    case MfmFrame::Consecutive: {
        if (frame->id != m_rec_id || frameParam(frame) != (m_rec_sequence & 0x0F)) {
            if (m_rec_state == REC_COMPLETE) {
                m_rec_timer.stop();
                emit s_mfm_rec_done();
                return 1;
            }
            return 0;
        }
        ++m_rec_sequence;
        const int left = int(m_rec_total) - int(m_rec_count);
        if (left > 0) {
            const int take = std::min(left, MfmFrame::ConsecutiveBytes);
            std::memcpy(m_rec_buffer + m_rec_count, frame->data + 2, size_t(take));
            m_rec_count = uint16_t(m_rec_count + take);
        }
        if (m_rec_count < m_rec_total) {
            m_rec_state = REC_RECEIVING;
            return 0;
        }
        mfm_rec_finish();
        return 1;
    }
    default:
        // Not a frame a receiver expects; the running timer ends the message
        // unless the side is re-armed first.
        m_rec_state = REC_BAD;
        return 0;
    }
}

int16_t can_mfm_rec_transport::mfm_rec_get(uint32_t *id, uint8_t *buffer, int16_t size)
{
    if (!id)
        return -1;
    *id = 0;
    if (!buffer || size <= 0 || !m_rec_armed)
        return -1;
    if (m_rec_state != REC_COMPLETE)
        return 0;
    *id = m_rec_id;
    const int16_t n = int16_t(std::min<int>(m_rec_count, size));
    std::memcpy(buffer, m_rec_buffer, size_t(n));
    return n;
}

int can_mfm_rec_transport::mfm_rec_complete() const
{
    if (!m_rec_armed)
        return -1;
    return m_rec_state == REC_COMPLETE ? 1 : 0;
}

int can_mfm_rec_transport::mfm_rec_state() const
{
    return m_rec_armed ? m_rec_state : 5;
}

void can_mfm_rec_transport::mfm_rec_reset()
{
    m_rec_timer.stop();
    mfm_rec_clear();
}

void can_mfm_rec_transport::mfm_rec_timeout()
{
    m_rec_timer.stop();
    if (m_rec_state == REC_COMPLETE)
        return;
    mfm_rec_reset();
    emit s_mfm_rec_timeout();
}

// ------------------------------------------------------------------- send side

can_mfm_send_transport::can_mfm_send_transport(QObject *parent) : can_mfm_rec_transport(parent)
{
    std::memset(m_tx_buffer, 0, sizeof m_tx_buffer);
    m_tx_tick_timer.setSingleShot(true);
    m_tx_send_timer.setSingleShot(true);
    m_tx_send_timer.setInterval(MFM_TRANSFER_TIMEOUT_MS);
    connect(&m_tx_tick_timer, &QTimer::timeout, this, &can_mfm_send_transport::mfm_tx_tick);
    connect(&m_tx_send_timer, &QTimer::timeout, this, &can_mfm_send_transport::mfm_tx_timeout);
}

void can_mfm_send_transport::mfm_tx_clear()
{
    m_tx_active = false;
    m_tx_state = TX_IDLE;
    m_tx_result = 0;
    m_tx_id = 0;
    m_tx_target = 0;
    m_tx_sequence = 0;
    m_tx_sent = 0;
    m_tx_total = 0;
}

int can_mfm_send_transport::mfm_tx_start(uint32_t id, uint8_t target, const uint8_t *data, uint16_t length)
{
    if (m_tx_active)
        return target == m_tx_target ? -2 : -1;
    if (length > MFM_MAX_MESSAGE)
        return -3;
    mfm_tx_reset();
    m_tx_state = TX_START;
    m_tx_result = TX_RES_WAITING;
    m_tx_sequence = 1;
    m_tx_sent = 0;
    m_tx_id = id;
    m_tx_target = target;
    m_tx_total = length;
    if (data)
        std::memcpy(m_tx_buffer, data, length);
    m_tx_active = true;
    m_tx_tick_timer.start(100);
    m_tx_send_timer.start(MFM_TRANSFER_TIMEOUT_MS);
    return 1;
}

void can_mfm_send_transport::mfm_tx_send(const uint8_t (&bytes)[8])
{
    can_msg_t frame;
    frame.id = m_tx_id;
    std::memcpy(frame.data, bytes, 8);
    send_frame(&frame, 1);
    if (m_tx_active)
        m_tx_tick_timer.start(0);
}

void can_mfm_send_transport::mfm_tx_tick()
{
    m_tx_tick_timer.start(20);
    if (!m_tx_active)
        return;

    switch (m_tx_state) {
    case TX_IDLE:
        m_tx_tick_timer.stop();
        break;
    case TX_START: {
        uint8_t b[8];
        // State and result are set before the frame leaves: a reply may be
        // handled before this function returns.
        m_tx_sequence = 1;
        m_tx_result = TX_RES_WAITING;
        if (m_tx_total <= MfmFrame::SingleBytes) {
            m_tx_sent = uint16_t(MfmFrame::single(b, m_tx_target, m_tx_buffer, m_tx_total));
            m_tx_state = TX_WAIT_FINAL_FC;
        } else {
            m_tx_sent = uint16_t(MfmFrame::first(b, m_tx_target, m_tx_buffer, m_tx_total));
            m_tx_state = TX_WAIT_FIRST_FC;
        }
        mfm_tx_send(b);
        break;
    }
    case TX_WAIT_FIRST_FC:
        if (m_tx_result == TX_RES_CONTINUE) {
            m_tx_state = TX_SENDING;
            m_tx_result = TX_RES_WAITING;
        } else if (m_tx_result != TX_RES_WAITING) {
            m_tx_state = TX_REPORT;
        }
        break;
    case TX_SENDING: {
        const int remaining = int(m_tx_total) - int(m_tx_sent);
        if (remaining <= 0) {
            m_tx_state = TX_WAIT_FINAL_FC;
            break;
        }
        uint8_t b[8];
        const int take = MfmFrame::consecutive(b, m_tx_target, m_tx_sequence, m_tx_buffer + m_tx_sent, remaining);
        m_tx_sent = uint16_t(m_tx_sent + take);
        ++m_tx_sequence;
        mfm_tx_send(b);
        break;
    }
    case TX_WAIT_FINAL_FC:
        if (m_tx_result != TX_RES_WAITING)
            m_tx_state = TX_REPORT;
        break;
    case TX_REPORT:
        m_tx_state = TX_REPORTED;
        emit s_mfm_tx_done();
        break;
    case TX_REPORTED:
        m_tx_tick_timer.stop();
        m_tx_send_timer.stop();
        break;
    default:
        break;
    }
}

int can_mfm_send_transport::mfm_tx_flow_control(const can_msg_t *frame)
{
    if (!frame || !m_tx_active)
        return 0;
    if (CanId::node(frame->id) != m_tx_target)
        return 0;
    if (frame->data[0] != CanId::node(m_tx_id))
        return 0;
    if (!MfmFrame::isFlowControl(frame->data))
        return 0;
    if (CanId::number(frame->id) != CanId::number(m_tx_id)) {
        m_tx_result = TX_RES_WRONG_SERVICE;
    } else {
        switch (MfmFrame::param(frame->data)) {
        case MfmFrame::Continue: m_tx_result = TX_RES_CONTINUE; break;
        case MfmFrame::Refuse: m_tx_result = TX_RES_REFUSED; break;
        case MfmFrame::Accept: m_tx_result = TX_RES_ACCEPTED; break;
        default: m_tx_result = TX_RES_OTHER; break;
        }
    }
    m_tx_send_timer.start(MFM_TRANSFER_TIMEOUT_MS);
    return 1;
}

int can_mfm_send_transport::mfm_tx_success() const
{
    if (!m_tx_active)
        return -1;
    return (m_tx_state == TX_REPORTED && m_tx_result == TX_RES_ACCEPTED) ? 1 : 0;
}

int can_mfm_send_transport::mfm_tx_finished() const
{
    if (!m_tx_active)
        return -1;
    return m_tx_state == TX_REPORTED ? 1 : 0;
}

int can_mfm_send_transport::mfm_tx_result() const
{
    if (!m_tx_active)
        return 9;
    if (m_tx_state != TX_REPORTED)
        return 1;
    return m_tx_result;
}

void can_mfm_send_transport::mfm_tx_reset()
{
    m_tx_tick_timer.stop();
    m_tx_send_timer.stop();
    mfm_tx_clear();
}

void can_mfm_send_transport::mfm_tx_timeout()
{
    m_tx_tick_timer.stop();
    m_tx_send_timer.stop();
    if (m_tx_state == TX_REPORTED)
        return;
    mfm_tx_reset();
    emit s_mfm_tx_timeout();
}

// -------------------------------------------------------------------- services

can_mfm_transport::can_mfm_transport(QObject *parent) : can_mfm_send_transport(parent)
{
    std::memset(m_reply_buffer, 0, sizeof m_reply_buffer);
    // The register signals carry fixed-width types; known by these names they
    // also travel through queued connections and signal spies.
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    m_reply_timer.setSingleShot(true);
    m_reply_timer.setInterval(REPLY_TIMEOUT_MS);
    connect(this, &can_mfm_rec_transport::s_mfm_rec_done, this, &can_mfm_transport::get_mfm_rec_done);
    connect(this, &can_mfm_rec_transport::s_mfm_rec_timeout, this, &can_mfm_transport::get_mfm_rec_timeout);
    connect(this, &can_mfm_send_transport::s_mfm_tx_done, this, &can_mfm_transport::get_mfm_tx_done);
    connect(this, &can_mfm_send_transport::s_mfm_tx_timeout, this, &can_mfm_transport::get_mfm_tx_timeout);
    connect(&m_reply_timer, &QTimer::timeout, this, &can_mfm_transport::get_reply_timeout);
}

void can_mfm_transport::begin_request(uint8_t TA)
{
    m_reply_timer.stop();
    m_pending = true;
    m_log_active = false;
    m_target = TA;
    send_broadcast(0xFFF, 0, 0, 0, 0, 0, 0, 0, 1);
    send_broadcast(0xFFF, 0, 0, 0, 0, 0, 0, 0, 2);
    mfm_tx_reset();
    mfm_rec_reset();
    mfm_rec_arm();
}

int can_mfm_transport::send_direct(uint32_t service, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                   uint8_t b5, uint8_t b6, uint8_t b7)
{
    // The timer runs before the frame leaves, so a reply handled at once stops it.
    m_reply_timer.start(REPLY_TIMEOUT_MS);
    send_single(service, m_target, b1, b2, b3, b4, b5, b6, b7);
    return 1;
}

void can_mfm_transport::answer(uint32_t service, uint8_t code)
{
    send_single(service, m_target, code, 0, 0, 0, 0, 0, 0);
}

void can_mfm_transport::finish_pending()
{
    m_reply_timer.stop();
    m_pending = false;
}

int can_mfm_transport::level_request(uint8_t TA, uint8_t level)
{
    begin_request(TA);
    const uint8_t b = level;
    mfm_tx_start(make_transport_id(SRV_LEVEL), TA, &b, 1);
    return 1;
}

int can_mfm_transport::register_request(uint8_t TA, uint8_t op, uint8_t flags, uint8_t reg, uint32_t value)
{
    begin_request(TA);
    return send_direct(SRV_REGISTER, 0x06, uint8_t((flags & 0xFC) | (op & 3)), reg, uint8_t(value),
                       uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24));
}

int can_mfm_transport::register_request_commit(uint8_t TA) { return register_request(TA, 3, 0, 0, 0); }
int can_mfm_transport::register_request_read(uint8_t TA, uint8_t reg) { return register_request(TA, 1, 0, reg, 0); }
int can_mfm_transport::register_request_write(uint8_t TA, uint8_t reg, uint32_t value)
{
    return register_request(TA, 0, 0, reg, value);
}

int can_mfm_transport::option_request(uint8_t TA, uint8_t op, uint8_t flags, uint8_t setting, uint32_t value)
{
    begin_request(TA);
    m_option_status = 0;
    m_option_value = 0;
    return send_direct(SRV_OPTION, 0x06, uint8_t((flags & 0xFC) | (op & 3)), setting, uint8_t(value),
                       uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24));
}

int can_mfm_transport::option_request_read(uint8_t TA, uint8_t setting) { return option_request(TA, 1, 0, setting, 0); }
int can_mfm_transport::option_request_write(uint8_t TA, uint8_t setting, uint16_t value)
{
    return option_request(TA, 0, 0, setting, value);
}
int can_mfm_transport::option_request_op3(uint8_t TA, uint8_t setting, uint32_t value)
{
    return option_request(TA, 3, 0, setting, value);
}

uint8_t can_mfm_transport::option_result(uint32_t *value) const
{
    if (value)
        *value = m_option_value;
    return m_option_status;
}

int can_mfm_transport::getVersion(uint8_t TA)
{
    begin_request(TA);
    m_version = MfmVersion();
    return send_direct(SRV_VERSION, 0x00);
}

int can_mfm_transport::getVersionExtended(uint8_t TA)
{
    begin_request(TA);
    m_version_ext = MfmVersionExtended();
    return send_direct(SRV_VERSION_EXT, 0x00);
}

int can_mfm_transport::enterBootloader(uint8_t TA)
{
    begin_request(TA);
    return send_direct(SRV_BOOTLOADER, 0x00);
}

int can_mfm_transport::enterApplication(uint8_t TA)
{
    begin_request(TA);
    return send_direct(SRV_APPLICATION, 0x00);
}

int can_mfm_transport::enterBluetoothBootloader(uint8_t TA)
{
    begin_request(TA);
    return send_direct(SRV_BT_BOOTLOADER, 0x00);
}

int can_mfm_transport::logfile_request(uint8_t TA, uint8_t command, uint32_t argument)
{
    begin_request(TA);
    m_log_list = MfmLogList();
    m_log_size = MfmLogSize();
    m_log_content = MfmLogContent();
    m_log_content.argument = argument;
    m_log_chunk = MfmLogChunkState();
    m_log_active = true;

    uint8_t req[15] = {0x01, 0x06, 0x00, 8, 0, 0, 0, command, 0, 0, 0, uint8_t(argument),
                       uint8_t(argument >> 8), uint8_t(argument >> 16), uint8_t(argument >> 24)};
    return mfm_tx_start(make_transport_id(SRV_LOGFILE), TA, req, sizeof req);
}

bool can_mfm_transport::mfm_idle() const
{
    return mfm_rec_complete() != 0 && mfm_tx_finished() != 0 && !m_pending;
}

void can_mfm_transport::mfm_handleFrame(can_msg_t frame)
{
    mfm_tx_flow_control(&frame);
    mfm_rec_frame(&frame);
}

void can_mfm_transport::get_mfm_rec_done()
{
    uint32_t id = 0;
    const int16_t got = mfm_rec_get(&id, m_reply_buffer, MFM_MAX_MESSAGE);
    mfm_rec_reset();
    if (got <= 0 || CanId::node(id) != m_target)
        return;

    const uint8_t *m = m_reply_buffer;
    const int n = got;
    const uint32_t service = CanId::number(id);

    if (service == SRV_LOGFILE) {
        // A log content spans several replies and stays pending between them.
        handle_logfile(m, n);
        return;
    }
    // The request is answered before anyone hears of it: a listener that
    // starts the next request at once must find its own request pending.
    finish_pending();

    switch (service) {
    case SRV_VERSION_REPLY: reply_version(m, n); return;
    case SRV_VERSION_EXT_REPLY: reply_version_extended(m, n); return;
    case SRV_BOOTLOADER_REPLY: emit s_enterBootloader(); return;
    case SRV_APPLICATION_REPLY: emit s_enterApplication(); return;
    case SRV_BT_BOOTLOADER_REPLY: emit s_enterBluetoothBootloader(); return;
    case SRV_REGISTER: reply_register(m, n); return;
    case SRV_OPTION: reply_option(m, n); return;
    case SRV_CHALLENGE: reply_challenge(m, n); return;
    default: return;
    }
}

void can_mfm_transport::reply_version(const uint8_t *m, int n)
{
    if (n < 16) {
        answer(SRV_VERSION_REPLY, ANSWER_REFUSED);
        return;
    }
    m_version.BL = le32_at(m);
    m_version.DATE = le32_at(m + 4);
    m_version.PCB = le32_at(m + 8);
    m_version.FW = le32_at(m + 12);
    m_version.valid = true;
    answer(SRV_VERSION_REPLY, ANSWER_ACCEPTED);
    emit s_getVersionValid();
}

void can_mfm_transport::reply_version_extended(const uint8_t *m, int n)
{
    if (n < 32) {
        answer(SRV_VERSION_EXT_REPLY, ANSWER_REFUSED);
        return;
    }
    m_version_ext.PCB = le32_at(m);
    m_version_ext.DATE = le32_at(m + 4);
    m_version_ext.BL = le32_at(m + 8);
    m_version_ext.BL2 = le32_at(m + 12);
    m_version_ext.FW = le32_at(m + 16);
    m_version_ext.FLAG = le32_at(m + 20);
    m_version_ext.D2 = le32_at(m + 24);
    m_version_ext.D3 = le32_at(m + 28);
    m_version_ext.valid = true;
    answer(SRV_VERSION_EXT_REPLY, ANSWER_ACCEPTED);
    emit s_getVersionExtendedValid();
}

void can_mfm_transport::reply_register(const uint8_t *m, int n)
{
    if (n < 6) {
        // Too short to hold op, register and value: refuse it and let the
        // job end like any failed step instead of reading past the reply.
        answer(SRV_REGISTER, ANSWER_REFUSED);
        emit step_timeout();
        return;
    }
    const uint8_t op = m[0];
    const uint8_t reg = m[1];
    const uint32_t value = le32_at(m + 2);
    if ((op & 3) == 2) {
        answer(SRV_REGISTER, ANSWER_ACCEPTED);
        if ((op & 0xFC) == 0x80)
            emit s_register(m_target, reg, value);
        else
            emit s_register_nack(m_target, reg, value);
    }
    emit step_next();
}

void can_mfm_transport::reply_option(const uint8_t *m, int n)
{
    if (n < 6) {
        answer(SRV_OPTION, ANSWER_REFUSED);
        return;
    }
    const uint8_t op = m[0];
    const uint8_t setting = m[1];
    const uint32_t value = le32_at(m + 2);
    if ((op & 3) == 2) {
        m_option_status = op & 0xFC;
        m_option_setting = setting;
        m_option_value = value;
    } else {
        send_single(SRV_OPTION, m_target, 0x06, 0x22, 0, 0, 0, 0, 0);
    }
    emit s_option(m_target, op & 3, op & 0xFC, setting, value);
}

void can_mfm_transport::reply_challenge(const uint8_t *m, int n)
{
    if (n < 4) {
        answer(SRV_CHALLENGE, ANSWER_REFUSED);
        return;
    }
    uint8_t key[4];
    byteorder::putLe32(key, CHALLENGE_KEY);
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, key, 4);
    sha256_update(&ctx, m, 4);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_final(digest, &ctx);
    mfm_tx_reset();
    mfm_tx_start(make_transport_id(SRV_CHALLENGE_ANSWER), m_target, digest, SHA256_DIGEST_SIZE);
}

// The log transfer ended, whether with its content, a record or a refusal.
void can_mfm_transport::finish_log()
{
    finish_pending();
    m_log_active = false;
}

void can_mfm_transport::log_refuse()
{
    mfm_rec_reset();
    mfm_rec_arm();
    answer(SRV_LOGFILE, ANSWER_REFUSED);
}

void can_mfm_transport::handle_logfile(const uint8_t *m, int n)
{
    // Every reply carries kind, marker, sequence and the u32 length L.
    if (n < 7 || m[1] != 0x07) {
        answer(SRV_LOGFILE, ANSWER_REFUSED);
        finish_log();
        return;
    }
    const uint8_t kind = m[0];
    const uint8_t sequence = m[2];
    const uint32_t L = le32_at(m + 3);

    if (kind == 1) {
        if (n < 11) {
            answer(SRV_LOGFILE, ANSWER_REFUSED);
            finish_log();
            return;
        }
        const uint32_t E = le32_at(m + 7);
        if (E == 2 || E == 3 || E == 4 || E == 6) {
            log_chunk(m, n);
            return;
        }
        const uint32_t W1 = n >= 15 ? le32_at(m + 11) : 0;
        const uint32_t W2 = n >= 19 ? le32_at(m + 15) : 0;
        if (E == 0 && n >= 27 && sequence == 0 && L == 20 && W1 == 0 && W2 == 8) {
            m_log_list.first = le32_at(m + 19);
            m_log_list.last = le32_at(m + 23);
            m_log_list.valid = true;
            answer(SRV_LOGFILE, ANSWER_ACCEPTED);
            finish_log();
            emit s_logfile_list();
            return;
        }
        if (E == 5 && n >= 23 && sequence == 0 && L == 16 && W2 == 4) {
            m_log_size.index = W1;
            m_log_size.size = le32_at(m + 19);
            m_log_size.valid = true;
            answer(SRV_LOGFILE, ANSWER_ACCEPTED);
            finish_log();
            emit s_logfile_size_valid();
            return;
        }
        answer(SRV_LOGFILE, ANSWER_REFUSED);
        finish_log();
        return;
    }
    if (kind == 7) {
        log_chunk(m, n);
        return;
    }
    answer(SRV_LOGFILE, ANSWER_REFUSED);
    finish_log();
}

bool can_mfm_transport::log_chunk(const uint8_t *m, int n)
{
    const uint8_t kind = m[0];
    const uint8_t sequence = m[2];
    const uint32_t L = le32_at(m + 3);
    MfmLogChunkState &c = m_log_chunk;

    if (c.first_expected) {
        if (L > LOG_CONTENT_LIMIT) {
            // A length no log reaches: fail the transfer rather than grow
            // without bound on the unit's word.
            answer(SRV_LOGFILE, ANSWER_REFUSED);
            m_log_content.bytes.clear();
            m_log_content.valid = false;
            finish_log();
            return false;
        }
        c.kind = kind;
        c.first_expected = false;
        c.expected = L;
        c.received = 0;
        c.sequence = sequence;
        if (sequence != 0) {
            log_refuse();
            return false;
        }
    } else {
        const uint8_t next = uint8_t(c.sequence + 1);
        if (L == c.expected && sequence == next) {
            c.sequence = next;
            if (kind != c.kind) {
                log_refuse();
                return false;
            }
        } else {
            if (L != c.expected && sequence == next)
                c.sequence = next;
            log_refuse();
            return false;
        }
    }

    const int size = n - 7; // n >= 7 was checked by the caller
    m_log_content.bytes.append(reinterpret_cast<const char *>(m + 7), size);
    c.received += uint32_t(size);
    if (uint32_t(m_log_content.bytes.size()) < c.expected) {
        mfm_rec_reset();
        mfm_rec_arm();
        answer(SRV_LOGFILE, ANSWER_ACCEPTED);
        return true;
    }
    m_log_content.valid = true;
    answer(SRV_LOGFILE, ANSWER_ACCEPTED);
    finish_log();
    emit s_logfile_valid();
    return true;
}

// A transfer or a reply that did not come ends the step the same way, whichever
// clock noticed it.
void can_mfm_transport::fail_step()
{
    finish_pending();
    m_log_active = false;
    mfm_rec_reset();
    mfm_tx_reset();
    emit step_timeout();
}

void can_mfm_transport::get_mfm_rec_timeout() { fail_step(); }

void can_mfm_transport::get_mfm_tx_done()
{
    finish_pending();
    if (mfm_tx_success() == 1) {
        emit step_next();
    } else {
        m_log_active = false;
        emit step_timeout();
    }
}

void can_mfm_transport::get_mfm_tx_timeout() { fail_step(); }

void can_mfm_transport::get_reply_timeout() { fail_step(); }
