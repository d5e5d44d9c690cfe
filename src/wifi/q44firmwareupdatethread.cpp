#include "wifi/q44firmwareupdatethread.h"

#include "web/httpsession.h"
#include "wifi/q44firmwarefolder.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QStringList>

#include <cstdlib>

namespace {

const QString WaitOnlineText = QStringLiteral(
    "Wait until system is online...  (this may take some time)\nIt may look like the unit is not responding, but please wait...");

// The largest gap between the unit's build time and the file's that still
// counts as the same build: the two are written by different tools.
constexpr qint64 BuildToleranceSeconds = 599;

} // namespace

Q44FirmwareUpdateThread::Q44FirmwareUpdateThread(QObject *parent)
    : WorkerThread(parent)
    , m_config(NetworkConfig::fromEnvironment())
{
}

Q44FirmwareUpdateThread::~Q44FirmwareUpdateThread()
{
    // stop() wakes the worker and cuts its HTTP call, so this does not wait
    // out an upload's time-out.
    finish();
}

void Q44FirmwareUpdateThread::setTiming(const Timing &t)
{
    QMutexLocker lock(&m_mutex);
    m_timing = t;
}

Q44FirmwareUpdateThread::Timing Q44FirmwareUpdateThread::timing() const
{
    QMutexLocker lock(&m_mutex);
    return m_timing;
}

void Q44FirmwareUpdateThread::setNetworkConfig(const NetworkConfig &config)
{
    QMutexLocker lock(&m_mutex);
    m_config = config;
}

void Q44FirmwareUpdateThread::setWebTimeouts(const Q44WebFileHandling::Timeouts &t)
{
    QMutexLocker lock(&m_mutex);
    m_webTimeouts = t;
}

void Q44FirmwareUpdateThread::startUpdate(const QString &mainFile, const QString &pmicFile, CanHandler *can)
{
    m_snapshot.follow(can);
    QMutexLocker lock(&m_mutex);
    m_mainFile = mainFile;
    m_pmicFile = pmicFile;
    if (isRunning()) {
        m_restart = true;
        m_wait.wakeAll();
    } else {
        m_restart = false;
        start(QThread::LowPriority);
    }
}

void Q44FirmwareUpdateThread::acceptSerialNumber()
{
    QMutexLocker lock(&m_mutex);
    m_serialAccepted = true;
    m_wait.wakeAll();
}

void Q44FirmwareUpdateThread::pmicUpdateDone(bool succeeded)
{
    QMutexLocker lock(&m_mutex);
    m_pmicDone = true;
    m_pmicFailed = !succeeded;
    m_wait.wakeAll();
}

void Q44FirmwareUpdateThread::onStopRequested()
{
    QMutexLocker lock(&m_mutex);
    m_wait.wakeAll();
    if (m_client)
        emit m_client->externalStopDownload();
}

// ---- pieces without a unit ----

QString Q44FirmwareUpdateThread::pmicPackageVersionText(const QString &path)
{
    static const QString Marker = QStringLiteral("fw_kavri_v");
    const int at = path.indexOf(Marker);
    if (at < 0)
        return QString();
    const int start = at + Marker.size();
    const int dot = path.indexOf(QLatin1Char('.'), start);
    if (dot <= start)
        return QString();
    return path.mid(start, dot - start);
}

QString Q44FirmwareUpdateThread::infoValue(const QString &text, const QString &label)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(label))
            return line.mid(label.size());
    return QString();
}

quint32 Q44FirmwareUpdateThread::webSerial(const QString &info)
{
    const QStringList parts = infoValue(info, QStringLiteral("SN:")).split(QLatin1Char('-'));
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const quint32 serial = parts.at(1).toUInt(&ok, 10);
    return ok ? serial : 0;
}

QString Q44FirmwareUpdateThread::imageVersionText(const QString &path)
{
    return Q44FirmwareFolder::imageVersionText(path);
}

QString Q44FirmwareUpdateThread::imageSystemName(const QString &path)
{
    return Q44FirmwareFolder::imageSystemName(path);
}

QDateTime Q44FirmwareUpdateThread::imageBuildTime(const QString &path)
{
    return Q44FirmwareFolder::imageBuildTime(path);
}

bool Q44FirmwareUpdateThread::runsImage(const QString &info, const QString &mainFile)
{
    const QString name = infoValue(info, QStringLiteral("SYS_NAME:"));
    const QString tag = infoValue(info, QStringLiteral("SYS_TAG:")).split(QLatin1Char('-')).first();
    const QDateTime unitBuild =
        QDateTime::fromString(infoValue(info, QStringLiteral("SYS_BUILD:")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QDateTime fileBuild = imageBuildTime(mainFile);
    // A unit that tells no build time, or a file name that holds none, is
    // never taken for up to date: an upload too many costs minutes, a
    // skipped one leaves the old system running.
    if (name.isEmpty() || tag.isEmpty() || !unitBuild.isValid() || !fileBuild.isValid())
        return false;
    if (imageSystemName(mainFile) != name || imageVersionText(mainFile) != tag)
        return false;
    return std::llabs(unitBuild.toSecsSinceEpoch() - fileBuild.toSecsSinceEpoch()) <= BuildToleranceSeconds;
}

bool Q44FirmwareUpdateThread::canUpdateSucceeded(const QString &resultText)
{
    return resultText.startsWith(QLatin1String("Firmware update done"))
           || resultText == QLatin1String("Firmware update all updated");
}

int Q44FirmwareUpdateThread::uploadPercent(qlonglong bytesSent, qlonglong bytesTotal)
{
    if (bytesTotal <= 0)
        return -1;
    return int((bytesSent * 200 + bytesTotal) / (2 * bytesTotal));
}

void Q44FirmwareUpdateThread::webUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    const int p = uploadPercent(bytesSent, bytesTotal);
    if (p < 0)
        return;
    QString step;
    {
        QMutexLocker lock(&m_mutex);
        step = m_stepText;
    }
    if (step.isEmpty())
        emit progressText(QStringLiteral("Upload %1%").arg(p));
    else
        emit progressText(step + QStringLiteral("\nUpload %1%").arg(p));
}

// ---- the run ----

bool Q44FirmwareUpdateThread::sleepMs(int ms)
{
    m_waitRounds.fetchAndAddRelease(1);
    QMutexLocker lock(&m_mutex);
    if (!stopRequested() && ms > 0)
        m_wait.wait(&m_mutex, unsigned(ms));
    return !stopRequested();
}

bool Q44FirmwareUpdateThread::check(End *end)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_restart) {
            *end = End::Pause;
            return false;
        }
    }
    if (stopRequested()) {
        *end = End::Abort;
        return false;
    }
    return true;
}

bool Q44FirmwareUpdateThread::beginStep(int step, End *end)
{
    if (!check(end))
        return false;
    emit progress(step, StepCount);
    return true;
}

bool Q44FirmwareUpdateThread::nudgeIntoBoot(int pollMs)
{
    m_snapshot.sendDummy();
    m_snapshot.sendSystemModeBoot();
    return sleepMs(pollMs);
}

bool Q44FirmwareUpdateThread::waitForFlag(const bool &flag, int pollMs)
{
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (flag)
                return true;
        }
        if (!sleepMs(pollMs))
            return false;
    }
}

Q44FirmwareUpdateThread::End Q44FirmwareUpdateThread::fail(const QString &text)
{
    // Told before it is shown: a user who sees the text and closes the
    // dialog at once closes a failed run.
    emit failed(text);
    emit progressText(text);
    return stopRequested() ? End::Abort : End::Pause;
}

void Q44FirmwareUpdateThread::run()
{
    // Gone last, after the client: the thread lets go of the HTTP and TLS
    // libraries before its owner stops waiting for it.
    const HttpSession::ThreadEnd threadEnd;
    NetworkConfig config;
    Q44WebFileHandling::Timeouts timeouts;
    {
        QMutexLocker lock(&m_mutex);
        config = m_config;
        timeouts = m_webTimeouts;
    }
    Q44WebFileHandling client(config);
    client.timeouts = timeouts;
    client.setStopCheck([this] { return stopRequested(); });
    {
        QMutexLocker lock(&m_mutex);
        m_client = &client;
    }
    // A stop asked before the client was known had nothing to cut yet.
    while (!stopRequested() && runOnce(client) == End::Pause) {
        QMutexLocker lock(&m_mutex);
        while (!m_restart && !stopRequested())
            m_wait.wait(&m_mutex);
        m_restart = false;
    }
    QMutexLocker lock(&m_mutex);
    m_client = nullptr;
}

Q44FirmwareUpdateThread::End Q44FirmwareUpdateThread::runOnce(Q44WebFileHandling &client)
{
    QString mainFile, pmicFile;
    {
        QMutexLocker lock(&m_mutex);
        mainFile = m_mainFile;
        pmicFile = m_pmicFile;
    }
    const Timing t = timing();
    QString info;
    End end = End::Pause;
    emit progress(0, StepCount);

    // 1: the link and both boards.
    if (!beginStep(1, &end))
        return end;
    emit progressText(QStringLiteral("Check if USB port is connected..."));
    {
        const Q44CanSnapshot::State s = m_snapshot.state();
        QString failure;
        if (!s.open)
            failure = QStringLiteral("USB port is not open");
        else if (!s.pmicPresent)
            failure = QStringLiteral("Q44 not connected");
        else if (!s.mainPresent)
            failure = QStringLiteral("Q44 Main is not running");
        if (!failure.isEmpty()) {
            emit failed(failure);
            emit progressText(failure);
            return sleepMs(t.failPauseMs) ? End::Pause : End::Abort;
        }
    }

    // 2: the power board's firmware against the package's.
    if (!beginStep(2, &end))
        return end;
    emit progressText(QStringLiteral("Update PMIC...  (this may take some time)"));
    bool pmicUpdated = true;
    {
        // Versions are numbers: "013a" in a file name is the unit's 0x013A.
        const QString wantedText = pmicPackageVersionText(pmicFile);
        bool ok = false;
        const uint wanted = wantedText.toUInt(&ok, 16);
        if (!ok || wanted > 0xFFFF)
            return fail(QStringLiteral("PMIC package file name holds no version\n%1").arg(pmicFile));
        if (m_snapshot.state().pmicVersion == wanted) {
            if (!sleepMs(t.settleMs))
                return End::Abort;
            pmicUpdated = false;
        } else {
            emit progressText(QStringLiteral("Update PMIC... (this may take some time)"));
            {
                QMutexLocker lock(&m_mutex);
                m_pmicDone = false;
                m_pmicFailed = false;
            }
            emit update_pmic();
            if (!waitForFlag(m_pmicDone, t.canPollMs))
                return End::Abort;
            bool failed = false;
            {
                QMutexLocker lock(&m_mutex);
                failed = m_pmicFailed;
            }
            if (failed)
                return fail(QStringLiteral("PMIC update failed"));
            // The flashed board restarts into its boot loader; keep it
            // coming up until it reports the package, for a bounded time.
            QElapsedTimer waited;
            waited.start();
            while (m_snapshot.state().pmicVersion != wanted) {
                if (waited.elapsed() >= t.pmicVersionWaitMs)
                    return fail(QStringLiteral("PMIC did not report version %1 after the update")
                                    .arg(QString::number(wanted, 16).rightJustified(4, QLatin1Char('0')).toUpper()));
                if (!nudgeIntoBoot(t.canPollMs))
                    return End::Abort;
            }
        }
    }

    // 3: the power board's application.
    if (!beginStep(3, &end))
        return end;
    if (pmicUpdated) {
        emit progressText(QStringLiteral("Wait until PMIC app starts...  (this may take some time)"));
        while (!m_snapshot.state().pmicPresent)
            if (!nudgeIntoBoot(t.canPollMs))
                return End::Abort;
    }

    // 4: the clock.
    if (!beginStep(4, &end))
        return end;
    emit progressText(QStringLiteral("Set RTC..."));
    m_snapshot.sendDummy();
    m_snapshot.sendRtc();

    // 5: the main board.
    if (!beginStep(5, &end))
        return end;
    emit progressText(WaitOnlineText);
    while (!m_snapshot.state().mainPresent)
        if (!nudgeIntoBoot(t.canPollMs))
            return End::Abort;

    // 6: the unit over Wi-Fi, and whether it is the one on the bus.
    if (!beginStep(6, &end))
        return end;
    emit progressText(QStringLiteral("Please turn on Q44 WIFI and connect to your PC network\nWait until WIFI is connected..."));
    while (info.isEmpty()) {
        if (!sleepMs(t.wifiPollMs))
            return End::Abort;
        info = client.getSystemInfo();
        if (stopRequested())
            return End::Abort;
    }
    {
        const quint32 canSerial = m_snapshot.state().mainSerial;
        const quint32 web = webSerial(info);
        {
            QMutexLocker lock(&m_mutex);
            m_serialAccepted = false;
        }
        if (web == 0 || web != canSerial) {
            emit progressText(QStringLiteral("Serial number differ\nWeb: %1, CAN %2...").arg(web).arg(canSerial));
            emit serialNumberDifferQuestion();
            if (!waitForFlag(m_serialAccepted, t.wifiPollMs))
                return End::Abort;
        }
    }

    // 7: the system image.
    if (!beginStep(7, &end))
        return end;
    emit progressText(QStringLiteral("Check Main version..."));
    const bool upload = !runsImage(info, mainFile);
    if (upload) {
        const QString stepText = QStringLiteral("Upload firmware file %1...").arg(imageVersionText(mainFile));
        {
            QMutexLocker lock(&m_mutex);
            m_stepText = stepText;
        }
        emit progressText(stepText);
        const QMetaObject::Connection c =
            connect(&client, &Q44WebFileHandling::s_progressData, this, &Q44FirmwareUpdateThread::webUploadProgress);
        const int rc = client.uploadFirmware(mainFile);
        disconnect(c);
        {
            QMutexLocker lock(&m_mutex);
            m_stepText.clear();
        }
        if (stopRequested())
            return End::Abort;
        // Rebooting a unit that did not take the image only costs the user
        // minutes and ends in a "Done!" that is not true.
        if (rc != 0)
            return fail(QStringLiteral("Upload of firmware file %1 failed\nCheck the WIFI connection and try again")
                            .arg(imageVersionText(mainFile)));
    } else if (!sleepMs(t.settleMs)) {
        return End::Abort;
    }

    // 8: the reboot.
    if (!beginStep(8, &end))
        return end;
    if (upload) {
        emit progressText(QStringLiteral("Wait for system reboot... (this may take some time)"));
        client.systemReboot();
        if (stopRequested())
            return End::Abort;
        while (m_snapshot.state().mainPresent)
            if (!sleepMs(t.rebootPollMs))
                return End::Abort;
        if (!sleepMs(t.settleMs))
            return End::Abort;
    }

    // 9: the system back.
    if (!beginStep(9, &end))
        return end;
    if (upload) {
        emit progressText(WaitOnlineText);
        while (!m_snapshot.state().mainPresent)
            if (!sleepMs(t.rebootPollMs))
                return End::Abort;
        emit progressText(QStringLiteral("System online..."));
        if (!sleepMs(t.onlineSettleMs))
            return End::Abort;
    }

    // 10.
    if (!beginStep(10, &end))
        return end;
    emit progressText(QStringLiteral("Done!"));
    if (!sleepMs(t.settleMs))
        return End::Abort;
    emit done();
    return End::Pause;
}
