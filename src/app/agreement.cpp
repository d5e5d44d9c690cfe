#include "app/agreement.h"

#include "core/crypttext.h"

QString Agreement::filePath(const QString &homePath)
{
    return homePath + QStringLiteral("/.halvoryn/rb/dorvanik.data");
}

bool Agreement::isAccepted(const QString &homePath)
{
    CryptText codec;
    if (codec.loadFile(filePath(homePath)) != 0)
        return false;
    QByteArray data = codec.data();
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    return data == QByteArray(Tag);
}

bool Agreement::storeAcceptance(const QString &homePath)
{
    CryptText codec;
    codec.setText(QString::fromLatin1(Tag));
    return codec.saveFile(filePath(homePath)) == 0;
}

bool Agreement::revoke(const QString &homePath)
{
    CryptText codec;
    codec.setText(QStringLiteral("declined"));
    return codec.saveFile(filePath(homePath)) == 0;
}
