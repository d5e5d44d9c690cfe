#include "wifi/q44webfilehandling.h"

Q44WebFileHandling::Q44WebFileHandling(QObject *parent)
    : QObject(parent)
{
}

QString Q44WebFileHandling::getRedboxInfo()
{
    return QString();
}

QStringList Q44WebFileHandling::getRedboxList()
{
    return QStringList();
}

QString Q44WebFileHandling::getSystemInfo()
{
    return QString();
}

int Q44WebFileHandling::systemReboot()
{
    return -1;
}

int Q44WebFileHandling::systemPoweroff()
{
    return -1;
}

int Q44WebFileHandling::systemRecovery()
{
    return -1;
}
