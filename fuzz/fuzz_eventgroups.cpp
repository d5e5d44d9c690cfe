// Event-group payloads: plain parsing, deciphering and the unit log blocks.
// Parsing whole records and writing them back gives the same bytes.
#include "formats/eventrecord.h"
#include "fuzzsupport.h"

namespace {

template <typename List>
void roundTrip(const QByteArray &input, int recordSize)
{
    List l;
    l.parse(input);
    const int whole = input.size() / recordSize * recordSize;
    if (recordSize != 4 && recordSize != 10) // kinds 1 and 0 read a cut record as zeros
        fuzz::check(l.serialize() == input.left(whole), "whole records are written back unchanged");
    List d;
    d.decrypt(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    roundTrip<EvgList0>(input, 10);
    roundTrip<EvgList1>(input, 4);
    roundTrip<EvgList2>(input, 8);
    roundTrip<EvgList3>(input, 10);
    roundTrip<EvgList4>(input, 8);
    const quint8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EvgList2 can;
    can.decryptCanLog(input, input.size(), key);
    EvgList2 bt;
    bt.decryptBtLog(input, key);
    EvgList3 stream;
    stream.loadEventStream(fuzz::writeScratch(input));
    return 0;
}
