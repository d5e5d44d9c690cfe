// Status lines of a Kavri unit into the snapshot, and the snapshot into every
// box of the Kavri page: whatever the unit says, each box is built, and the
// tank and battery bars show a value within their own range.
#include "bluetooth/btinfoparser.h"
#include "bluetooth/kavristatusboxes.h"
#include "fuzzsupport.h"

#include <cstring>

namespace {

uint32_t word(const QByteArray &b, int at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.constData() + at, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    // The unit's register values (the tank parameters among them) ride on
    // the first bytes; the lines follow.
    const int registerBytes = int(UnitSettingsRecord::LastRegister + 1) * 4;
    const QByteArray registers = input.left(registerBytes);
    const QByteArray lines = input.mid(registerBytes);

    BtInfoParser parser;
    parser.setClock([] { return 760000000u; });
    // The link hands over one line at a time; a unit may batch them with ';'.
    for (const QByteArray &line : lines.split('\n'))
        for (const QByteArray &part : line.split(';'))
            parser.handleWriteData(part);
    parser.gasChangeLocked();
    BtInfo info;
    parser.getBtInfo(info);

    UnitSettingsRecord settings;
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister && int(reg * 4 + 4) <= registers.size(); ++reg)
        settings.setRaw(reg, word(registers, int(reg * 4)));
    KavriPageInputs in;
    in.info = info;
    in.tanks.update(settings);
    in.serviceDate.set(word(registers, 0));
    in.availableVersion = uint16_t(word(registers, 4));
    in.metric = (word(registers, 8) & 1) != 0;
    in.now = word(registers, 12);
    for (int id = 0; id < kavripage::BoxCount; ++id) {
        const KavriBox box = kavripage::build(kavripage::BoxId(id), in);
        // A maximum of 0 or below leaves the bar with the range 0..0 (a busy bar).
        if (box.barVisible && box.barMaximum > 0)
            fuzz::check(box.barValue >= 0 && box.barValue <= box.barMaximum, "bar value within its range");
    }
    return 0;
}
