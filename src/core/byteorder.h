#pragma once
// Fixed-width numbers in a byte buffer, in either byte order. Frames, records
// and containers all read and write their fields through these, whatever the
// byte type of their buffer (char, uchar, uint8_t) and wherever the field lies.
#include <QtEndian>
#include <cstdint>

namespace byteorder {

inline uint16_t le16(const void *p) { return qFromLittleEndian<quint16>(p); }
inline uint32_t le32(const void *p) { return qFromLittleEndian<quint32>(p); }
inline uint64_t le64(const void *p) { return qFromLittleEndian<quint64>(p); }
inline uint16_t be16(const void *p) { return qFromBigEndian<quint16>(p); }
inline uint32_t be32(const void *p) { return qFromBigEndian<quint32>(p); }

inline void putLe16(void *p, uint16_t v) { qToLittleEndian<quint16>(v, p); }
inline void putLe32(void *p, uint32_t v) { qToLittleEndian<quint32>(v, p); }
inline void putLe64(void *p, uint64_t v) { qToLittleEndian<quint64>(v, p); }
inline void putBe16(void *p, uint16_t v) { qToBigEndian<quint16>(v, p); }
inline void putBe32(void *p, uint32_t v) { qToBigEndian<quint32>(v, p); }

// A field of a record: u8, u16, u32 or u64, little-endian.
template <class T>
inline T leAt(const void *p) { return qFromLittleEndian<T>(p); }
template <class T>
inline void putLe(void *p, T v) { qToLittleEndian<T>(v, p); }

} // namespace byteorder
