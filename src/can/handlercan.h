#pragma once
#include "can/messages/canmessagestore.h"
#include "can/registers/canregisterlist.h"
#include "core/qcanmsg.h"

#include <cstdint>

// Layer of the CAN object that keeps the broadcast application messages
// (CanMessageStore: watch objects, readers, version table), routes every
// received frame by its class and answers the unit challenge of message 0x72F.
class HandlerCan : public CanRegisterList, public CanMessageStore
{
    Q_OBJECT
public:
    static constexpr uint32_t kChallengeMessage = 0x72F;
    static constexpr uint32_t kChallengeAnswerMessage = 0x72E;
    static constexpr uint32_t kChallengeXor = 0x3B5D9E21;

    explicit HandlerCan(QObject *parent = nullptr);
    ~HandlerCan() override;

    // Class 2 -> segmented transport (flow-control check, then the receive
    // side) unless the register task is held; false. Class 4 -> message
    // store; true. Any other class -> false.
    bool handleFrame(const QCanMsg &frame);

    // Packs message 0x72E {u16 cmd, u32 value} and sends it.
    void send_capp_qx_main_result(uint16_t cmd, uint32_t value);

public slots:
    void handleApplicationFrame(can_msg_t msg);
    void process_capp_qx_main_result(can_msg_t msg);
};
