// The HTTP answer parser on any bytes from a server or a unit: it never keeps
// more body than its cap, never reads past the input, always ends once the
// connection closes, and reads the same answer whichever pieces the bytes
// arrive in (the first input byte picks the piece size and the cap).
#include "web/httpresponseparser.h"
#include "fuzzsupport.h"

namespace {

struct Result {
    HttpResponseParser::State state;
    HttpResponseParser::Failure failure;
    int status;
    QByteArray body;
    qint64 used;
};

Result parse(const QByteArray &input, int piece, const HttpResponseParser::Limits &limits)
{
    HttpResponseParser parser(limits);
    Result r{};
    const auto sink = [&](const char *data, qint64 size) {
        fuzz::check(size > 0, "no empty body piece");
        r.body.append(data, int(size));
        return true;
    };
    qint64 pos = 0;
    while (pos < input.size()) {
        const qint64 n = qMin<qint64>(piece, input.size() - pos);
        const qint64 used = parser.feed(input.constData() + pos, n, sink);
        fuzz::check(used >= 0 && used <= n, "feed takes at most what it is given");
        pos += used;
        if (used < n)
            break;
    }
    if (parser.state() == HttpResponseParser::State::Head || parser.state() == HttpResponseParser::State::Body)
        parser.closed();
    fuzz::check(parser.state() == HttpResponseParser::State::Done
                    || parser.state() == HttpResponseParser::State::Failed,
                "a closed connection ends the answer");
    fuzz::check(r.body.size() == parser.bodyReceived(), "every body byte counted");
    fuzz::check(parser.bodyReceived() <= limits.maxBody, "no body beyond the cap");
    r.state = parser.state();
    r.failure = parser.failure();
    r.status = parser.status();
    r.used = pos;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    HttpResponseParser::Limits limits;
    limits.maxBody = (data[0] & 0x0F) * 97;
    limits.maxLine = 64;
    limits.maxHead = 512;
    limits.maxFields = 8;
    const int piece = 1 + (data[0] >> 4);

    const Result whole = parse(input, input.size() + 1, limits);
    const Result pieces = parse(input, piece, limits);
    fuzz::check(whole.state == pieces.state && whole.failure == pieces.failure && whole.status == pieces.status,
                "the same verdict in any pieces");
    // A failed answer may have kept a different part of its body before it failed.
    if (whole.state == HttpResponseParser::State::Done)
        fuzz::check(whole.body == pieces.body && whole.used == pieces.used, "the same body in any pieces");
    return 0;
}
