#include "bluetooth/btredboxparser.h"

BtRedboxParser::BtRedboxParser(QObject *parent)
    : QObject(parent)
{
}

BtRedboxParser::~BtRedboxParser() = default;

void BtRedboxParser::handleWriteData(QByteArray)
{
}

void BtRedboxParser::clear()
{
}
