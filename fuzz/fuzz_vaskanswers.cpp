// The web service's answers as the log upload reads them: any reply body
// deciphers without harm, and an answer the service meant ("name;count")
// gives the same verdict after it crossed the wire enciphered.
#include "core/crypttext.h"
#include "web/dbsendtovask.h"
#include "fuzzsupport.h"

namespace {

// What the client makes of a reply body: the command answer's text, the
// upload answer's plain data.
QByteArray commandAnswer(const QByteArray &body)
{
    CryptText codec;
    codec.decode(QString::fromLatin1(body));
    return codec.text().toUtf8();
}

QByteArray uploadAnswer(const QByteArray &body)
{
    CryptText codec;
    codec.decode(QString::fromLatin1(body));
    return codec.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString name = QString::fromUtf8(input.left(input.indexOf(';')));
    int count = 0;

    // The input as the reply body itself.
    DbSendToVask::answerMatches(commandAnswer(input), name, &count);
    DbSendToVask::answerMatches(uploadAnswer(input), name, &count);
    DbSendToVask::answerMatches(input, name, &count);

    // The input as the plain answer, enciphered as the service sends it.
    CryptText server;
    server.setData(input);
    const QByteArray body = server.encodeText().toLatin1();
    int plainCount = -1, wireCount = -1;
    const bool plain = DbSendToVask::answerMatches(input, name, &plainCount);
    const bool wire = DbSendToVask::answerMatches(uploadAnswer(body), name, &wireCount);
    fuzz::check(plain == wire && plainCount == wireCount, "an upload answer survives the wire");
    return 0;
}
