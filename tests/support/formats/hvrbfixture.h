#pragma once
// Test-side bridge to hvrb_fixture.py: hands it the program's keys (so no key
// byte is written down a second time) and runs its commands.
#include "core/cryptkeys.h"
#include "support/testpaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace hvrbfixture {

inline QJsonObject keys(const QByteArray &logKey = QByteArray())
{
    QJsonObject k;
    for (int i = 0; i < 5; ++i)
        k.insert(QStringLiteral("evg%1").arg(i), QString::fromLatin1(CryptKeys::eventGroupKey(i).toHex()));
    k.insert(QStringLiteral("evgiv"), QString::fromLatin1(CryptKeys::eventGroupIv().toHex()));
    k.insert(QStringLiteral("text"), QString::fromLatin1(CryptKeys::textChunkKey().toHex()));
    k.insert(QStringLiteral("image"), QString::fromLatin1(CryptKeys::imageKey().toHex()));
    k.insert(QStringLiteral("codeciv"), QString::fromLatin1(CryptKeys::codecIv().toHex()));
    if (!logKey.isEmpty())
        k.insert(QStringLiteral("log"), QString::fromLatin1(logKey.toHex()));
    return k;
}

// Runs one command; stdout is returned, a failing script gives an empty
// result and the reason in *error.
inline QByteArray run(const QString &command, QJsonObject layout, const QStringList &args = QStringList(),
                      QString *error = nullptr, const QByteArray &logKey = QByteArray())
{
    layout.insert(QStringLiteral("keys"), keys(logKey));
    QByteArray out, err;
    const int rc = testsupport::runPython(QStringLiteral("formats/hvrb_fixture.py"), QStringList{command} + args,
                                          &out, &err, QJsonDocument(layout).toJson(QJsonDocument::Compact));
    if (rc != 0) {
        if (error)
            *error = QStringLiteral("fixture %1 failed (%2): %3").arg(command).arg(rc).arg(QString::fromUtf8(err));
        return QByteArray();
    }
    if (error)
        error->clear();
    return out;
}

// Writes every file described in specs (each with its "path").
inline bool build(const QJsonArray &files, QString *error = nullptr)
{
    QString e;
    run(QStringLiteral("build"), QJsonObject{{QStringLiteral("files"), files}}, {}, &e);
    if (error)
        *error = e;
    return e.isEmpty();
}

inline QJsonObject dump(const QString &path, QString *error = nullptr)
{
    return QJsonDocument::fromJson(run(QStringLiteral("dump"), QJsonObject(), {path}, error)).object();
}

inline QByteArray hex(const QString &command, const QJsonObject &layout, const QByteArray &logKey = QByteArray())
{
    return QByteArray::fromHex(run(command, layout, {}, nullptr, logKey).trimmed());
}

inline QJsonArray entries(std::initializer_list<std::initializer_list<qint64>> rows)
{
    QJsonArray a;
    for (const auto &r : rows) {
        QJsonArray row;
        for (qint64 v : r)
            row.append(double(v));
        a.append(row);
    }
    return a;
}

} // namespace hvrbfixture
