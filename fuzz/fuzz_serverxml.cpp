// The web service's configuration document and the names, addresses,
// versions and service code taken from it: any document parses, and what
// passes the checks is a plain name, a URL on the configured server and a
// web page to open.
#include "web/xmlserverfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    ServerXmlFields xml;
    xml.parse(input);

    NetworkConfig network;
    NetworkConfig::parseServerUrl(QStringLiteral("http://127.0.0.1:8080"), &network.serverUrl);
    const QString names[] = {xml.m_fwName, xml.m_q44Name, xml.m_programFile, xml.m_fwFile, xml.m_q44File};
    for (const QString &name : names) {
        for (const QString &suffix : {QStringLiteral(".hvrb"), QStringLiteral(".hvrm")}) {
            if (!serverfiles::isPlainFileName(name, suffix))
                continue;
            fuzz::check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), "no separator");
            fuzz::check(name != QLatin1String(".") && name != QLatin1String(".."), "no dot name");
        }
        const QUrl url(name, QUrl::TolerantMode);
        if (serverfiles::isOnServer(network, url))
            fuzz::check(url.host() == QLatin1String("127.0.0.1") && url.port(80) == 8080, "download on the server");
        if (serverfiles::isOpenableWebUrl(url)) {
            const QString scheme = url.scheme().toLower();
            fuzz::check(scheme == QLatin1String("http") || scheme == QLatin1String("https")
                            || scheme == QLatin1String("mailto"),
                        "only web pages are opened");
        }
    }
    serverfiles::isNewerVersion(QStringLiteral("1.44"), xml.m_programVersion);
    serverfiles::isNewerVersion(xml.m_programVersion, xml.m_fwVersion);
    serverfiles::serviceCode(xml.m_cdata);
    serverfiles::serviceCode(QString::fromLatin1(input));
    return 0;
}
