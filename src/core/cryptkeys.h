#pragma once
#include <QByteArray>

// Every AES-128 key and initialisation vector of the program lives here and
// nowhere else: the block and text codecs, the text chunk, the firmware image
// and the five event-group kinds. Files, units and servers can only be read
// with exactly these bytes, so they must never change.
//
// The values are not stored as plain byte runs in the binary; each is
// assembled at run time from a masked table (see cryptkeys.cpp).
namespace CryptKeys {

constexpr int KeySize = 16;

QByteArray blockDefaultKey(); // CryptBlock's default key (service codes, upload bodies)
QByteArray textDefaultKey();  // CryptText's default key (acceptance file, web replies)
QByteArray textChunkKey();    // "TEXT" / "FWI" chunk payloads
QByteArray imageKey();        // "FWG2" firmware image payloads
QByteArray eventGroupKey(int kind); // event-group kinds 0..4 ("EVG", "EVG1".."EVG4"); empty for others
QByteArray codecIv();         // shared by CryptBlock and CryptText
QByteArray eventGroupIv();    // shared by the five event-group kinds
QByteArray canLogKey();       // log content as the units send it over CAN
QByteArray btLogKey();        // log data as the units send it over Bluetooth

// Copies a 16-byte key into a raw array (the codecs keep u8[16] members).
void copyKey(const QByteArray &key, unsigned char out[KeySize]);

} // namespace CryptKeys
