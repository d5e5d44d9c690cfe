#pragma once
// startAndWait and the other wait helpers live in waits.h.
#include "waits.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// Folder of the test helpers (Python fixture writers, peers).
QString supportDir();

// The system's Python interpreter, which carries the Debian modules the test
// oracles use (cryptography, crcmod, python-can); another python3 earlier in
// PATH may not.
QString python();

// Runs a helper program to completion; returns its exit code (-1 when it
// could not start) and fills stdout/stderr when asked.
int runProcess(const QString &program, const QStringList &args,
               QByteArray *out = nullptr, QByteArray *err = nullptr,
               const QByteArray &input = QByteArray(), int timeoutMs = 60000);

// Runs one of the Python helpers in supportDir() with python3.
int runPython(const QString &script, const QStringList &args,
              QByteArray *out = nullptr, QByteArray *err = nullptr,
              const QByteArray &input = QByteArray(), int timeoutMs = 60000);

// Runs body while every file this process writes is capped at maxBytes, so a
// write past the cap fails (EFBIG, no SIGXFSZ) as on a full disk. The old limit
// is back afterwards. False, without running body, when the cap cannot be set.
bool withFileSizeLimit(qint64 maxBytes, const std::function<void()> &body);

} // namespace testsupport
