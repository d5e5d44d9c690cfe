#pragma once
// Reads a database the way a user would inspect it: through Debian's sqlite3
// command-line tool rather than the classes under test.
#include "support/testpaths.h"

#include <QDebug>
#include <QString>

namespace storetest {

// Runs the statements through sqlite3 and returns their trimmed output.
inline QString sql3(const QString &db, const QString &statements)
{
    QByteArray out, err;
    const int rc = testsupport::runProcess(QStringLiteral("sqlite3"), {db, statements}, &out, &err);
    if (rc != 0)
        qWarning() << "sqlite3 failed" << rc << err;
    return QString::fromUtf8(out).trimmed();
}

} // namespace storetest
