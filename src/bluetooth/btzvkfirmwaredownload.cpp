#include "bluetooth/btzvkfirmwaredownload.h"

bt_zvk_firmwaredownload::bt_zvk_firmwaredownload(QObject *parent)
    : QObject(parent)
{
}

bt_zvk_firmwaredownload::~bt_zvk_firmwaredownload() = default;

void bt_zvk_firmwaredownload::writeFirmwareBtCmd(qbbchunks)
{
}

void bt_zvk_firmwaredownload::recBtString(QByteArray)
{
}
