#include "bluetooth/bthandler.h"

BtHandler::BtHandler(QObject *parent)
    : QObject(parent)
{
}

BtHandler::~BtHandler() = default;

void BtHandler::getBtInfo(BtInfo *)
{
    m_calls << QStringLiteral("getBtInfo");
}

void BtHandler::getUserSettings(UnitSettingsRecord *)
{
    m_calls << QStringLiteral("getUserSettings");
}

void BtHandler::getUserSettingsValid(QBitArray *valid)
{
    m_calls << QStringLiteral("getUserSettings");
    *valid = m_userSettingsValid;
}

void BtHandler::setUserSettingsValid(const QBitArray &valid)
{
    m_calls << QStringLiteral("setUserSettings");
    m_userSettingsWritten = valid;
}

void BtHandler::setRedboxFolder(const QString &folder)
{
    m_redboxFolder = folder;
    m_calls << QStringLiteral("setRedboxFolder");
}

void BtHandler::rebootSystem()
{
    m_calls << QStringLiteral("rebootSystem");
}

void BtHandler::sendClearServiceDate()
{
    m_calls << QStringLiteral("sendClearServiceDate");
}

void BtHandler::sendClearTissue()
{
    m_calls << QStringLiteral("sendClearTissue");
}

void BtHandler::sendWriteCanMsg(QCanMsg msg)
{
    m_calls << QStringLiteral("sendWriteCanMsg");
    m_canMsgs << msg;
}

void BtHandler::setRtcClock()
{
    m_calls << QStringLiteral("setRtcClock");
}
