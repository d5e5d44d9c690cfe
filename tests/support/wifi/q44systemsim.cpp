#include "support/wifi/q44systemsim.h"

#include "can/canhandler.h"
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"
#include "support/bytes.h"
#include "support/can/simdivelogs.h"
#include "support/can/simregisters.h"
#include "support/can/simstock.h"
#include "support/formats/hvrbfixture.h"
#include "support/waits.h"

#include <QFile>

#include <QRegularExpression>
#include <QTimer>

namespace testsupport {

Q44SystemSim::Q44SystemSim(QObject *parent) : QObject(parent)
{
    QCanMsg::registerMetaType();
    SimBus::Unit &pmic = bus.addUnit(PmicNode, QStringLiteral("Q44-PMIC"));
    pmic.setIdentity(PmicIdentity, 0x0134);
    SimBus::Unit &main = bus.addUnit(MainNode, QStringLiteral("Q44-Main"));
    main.setIdentity(1234, 0x0123);
    m_name = QStringLiteral("q44v1");
    m_tag = QStringLiteral("v1.2.3");
    m_build = QDateTime(QDate(2024, 4, 1), QTime(10, 0, 0));

    // Queued: the bus hands the frame to its units after the signal.
    connect(&bus, &SimBus::frameFromTool, this, [this] { afterToolFrame(); }, Qt::QueuedConnection);
    connect(&http, &Q44HttpSim::uploaded, this, &Q44SystemSim::onUploaded);
    connect(&http, &Q44HttpSim::commandPosted, this, &Q44SystemSim::onCommand);
}

Q44SystemSim::~Q44SystemSim()
{
    bus.stop();
    bus.close();
}

bool Q44SystemSim::start(const QString &dir)
{
    refreshPage();
    m_pty = std::make_unique<PtyPair>(dir);
    if (!m_pty->start() || !bus.open(m_pty->unitPath()))
        return false;
    bus.start();
    return http.startServer();
}

bool Q44SystemSim::loadStock(const QString &packageFolder, QString *error)
{
    SimBus::Unit &pmic = *bus.unit(PmicNode);
    simregisters::loadQ44Power(pmic.unit);
    simregisters::loadQ44Main(bus.unit(MainNode)->unit);
    setPmicVersion(simstock::kStockVersion);
    mainTakesImageVersion = true;
    for (const testsupport::PackageImage &image : simstock::packageImages())
        bus.knowImage(image.bytes, image.version);
    if (!packageFolder.isEmpty())
        bus.knowFolder(packageFolder);
    for (int log = 1; log <= simdivelogs::kStockLogs; ++log) {
        const QJsonArray rows = simdivelogs::q44Rows(quint32(log), m_webSerial, simdivelogs::stockDives(log));
        const QByteArray body = simdivelogs::containerLog(rows, error);
        if (body.isEmpty())
            return false;
        http.setLog(log, {QStringLiteral("q44-%1_%2_%3.hvrb").arg(m_webSerial).arg(log).arg(rows.size()), body,
                          QString::number(rows.size())});
    }
    return true;
}

QString Q44SystemSim::adapterPath() const
{
    return m_pty ? m_pty->adapterPath() : QString();
}

void Q44SystemSim::setPmicVersion(quint16 version)
{
    bus.unit(PmicNode)->setIdentity(PmicIdentity, version);
}

quint16 Q44SystemSim::pmicVersion()
{
    return quint16(bus.unit(PmicNode)->version());
}

void Q44SystemSim::setSerials(quint32 canSerial, quint32 webSerial)
{
    bus.unit(MainNode)->setIdentity(canSerial, 0x0123);
    m_webSerial = webSerial;
    refreshPage();
}

void Q44SystemSim::setSystem(const QString &name, const QString &tag, const QDateTime &build)
{
    m_name = name;
    m_tag = tag;
    m_build = build;
    refreshPage();
}

void Q44SystemSim::setPmicRefusesFlash(bool refuse)
{
    bus.unit(PmicNode)->firmware.refuseStart = refuse;
}

QByteArray Q44SystemSim::systemPage(quint32 serial, const QString &name, const QString &tag, const QDateTime &build)
{
    // The unit's tag carries the build's commit after the version.
    const QByteArray sys = "HOSTNAME=" + name.toLatin1() + " BUILD_DATE=" +
                           build.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + " BR_TAG=" +
                           tag.toLatin1() + "-g5e1f00d BR=main";
    return "<html><head><title>Q44</title></head><body><h1>System</h1><table>"
           "<tr><td>SN</td><td>Q44-" +
           QByteArray::number(serial) +
           "</td></tr>"
           "<tr><td>Unit time in UTC</td><td>2024-05-01 10:11:12</td></tr>"
           "<tr><td>Sys version</td><td>" +
           sys +
           "</td></tr>"
           "<tr><td>FW version</td><td>DATE=2024-04-02 VERSION=1.2.3 VER_HEX=0x10203</td></tr>"
           "</table><form method=\"post\"><input type=\"submit\" name=\"reboot\"></form></body></html>";
}

void Q44SystemSim::refreshPage()
{
    http.setSystemPage(systemPage(m_webSerial, m_name, m_tag, m_build));
}

void Q44SystemSim::afterToolFrame()
{
    SimBus::Unit *pmic = bus.unit(PmicNode);
    const int finished = pmic->firmware.finishRequests;
    if (finished == m_seenFinish)
        return;
    m_seenFinish = finished;
    // The loader confirmed the finish of an image it took: the board starts
    // the new application.
    if (pmic->firmwareMode || pmic->firmware.refuseFinish || pmic->firmware.image.isEmpty())
        return;
    ++m_flashes;
    if (flashVersion)
        setPmicVersion(flashVersion);
}

void Q44SystemSim::onUploaded(const QString &field, const QString &fileName)
{
    Q_UNUSED(field)
    static const QRegularExpression scheme(QStringLiteral("^fw-(v[^-]+)-([^-]+)-(\\d{8}_\\d{6})\\.hvrm$"));
    const QRegularExpressionMatch m = scheme.match(fileName);
    if (!m.hasMatch())
        return;
    setSystem(m.captured(2), m.captured(1),
              QDateTime::fromString(m.captured(3), QStringLiteral("yyyyMMdd'_'hhmmss")));
    const QStringList parts = m.captured(1).mid(1).split(QLatin1Char('.'));
    if (parts.size() == 3)
        m_uploadedVersion = quint16(parts[0].toUInt() << 8 | (parts[1].toUInt() & 0xF) << 4 | (parts[2].toUInt() & 0xF));
}

void Q44SystemSim::onCommand(const QString &command)
{
    if (command != QLatin1String("reboot"))
        return;
    ++m_reboots;
    if (ignoreReboot)
        return;
    bus.setSilent(MainNode, true);
    QTimer::singleShot(rebootSilenceMs, this, [this] {
        SimBus::Unit &main = *bus.unit(MainNode);
        if (mainTakesImageVersion && m_uploadedVersion)
            main.setIdentity(main.identity(), m_uploadedVersion);
        bus.setSilent(MainNode, false);
    });
}

bool writePmicPackage(const QString &path, quint16 version, const QByteArray &image, QString *error)
{
    const QJsonObject fwg2{{"fw_version", version},
                           {"unit_TA", Q44SystemSim::PmicNode},
                           {"unit_cpu", 0x0F},
                           {"unit_pcb", 0x0042},
                           {"flash_address", 0x08004000},
                           {"flash_size", 0x1C000},
                           {"flash_blocksize", 0x800},
                           {"erase_hex", QString::fromLatin1(noiseBytes(24, 3).toHex())},
                           {"fw_hex", QString::fromLatin1(image.toHex())}};
    const QJsonObject layout{{"path", path},
                             {"header", QJsonObject{{"time", 800000000}}},
                             {"chunks", QJsonArray{QJsonObject{{"tag", "FWG2"}, {"image", fwg2}}}}};
    return hvrbfixture::build(QJsonArray{layout}, error);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool flashPackage(CanHandler &can, const QString &package, quint8 node, int timeoutMs)
{
    ChunkFile file;
    if (file.load(package) != 0)
        return false;
    bool written = false;
    can.run_hold(true);
    for (const qbbchunks &chunk : qAsConst(file.chunks)) {
        if (FirmwareImage(chunk).m_unit_TA != node)
            continue;
        can.writeFirmware(chunk, 0);
        waitUntil([&can] { return can.firmwareDownloadState() >= CanFirmwaredownload::Done; }, timeoutMs);
        written = can.firmwareDownloadState() == CanFirmwaredownload::Done;
        if (!written)
            break;
    }
    can.run_hold(false);
    return written;
}

} // namespace testsupport
