#include "can/handlercan.h"

#include "can/messages/canmessagecodec.h"

HandlerCan::HandlerCan(QObject *parent) : CanRegisterList(parent) {}

HandlerCan::~HandlerCan() = default;

bool HandlerCan::handleFrame(const QCanMsg &frame)
{
    can_msg_t msg = frame.toCanMsg();
    switch (CanId::frameClass(msg.id)) {
    case CanId::Transport:
        if (!run_held())
            mfm_handleFrame(msg);
        return false;
    case CanId::Application:
        handleApplicationFrame(msg);
        return true;
    default:
        return false;
    }
}

void HandlerCan::handleApplicationFrame(can_msg_t msg)
{
    if (!CanId::isApplication(msg.id))
        return;
    // The challenge is answered before it is stored, so the unit hears back
    // without waiting for any listener of the stored message.
    if (CanId::number(msg.id) == kChallengeMessage)
        process_capp_qx_main_result(msg);
    storeFrame(msg, kValidityMs);
}

void HandlerCan::process_capp_qx_main_result(can_msg_t msg)
{
    capp_72F_t challenge;
    capp_unpack_72F(msg.data, &challenge);
    if (challenge.f0 != 1)
        return;
    send_capp_qx_main_result(2, challenge.f1 ^ kChallengeXor);
}

void HandlerCan::send_capp_qx_main_result(uint16_t cmd, uint32_t value)
{
    capp_72E_t answer;
    answer.f0 = cmd;
    answer.f1 = value;
    can_msg_t frame;
    capp_pack_72E(&answer, &frame);
    send_frame(&frame, 0);
}
