#include "can/messages/verinfo.h"

#include <vector>

namespace {
// Stream order: 0..15, then the four groups of eight pairs (identity, version)
// pod by pod, then the adapter's pair.
std::vector<int> streamOrder()
{
    std::vector<int> order;
    order.reserve(VerInfo::kRecords);
    for (int i = 0; i < 16; ++i)
        order.push_back(i);
    for (int base : {16, 32, 48, 64}) {
        for (int n = 0; n < 8; ++n) {
            order.push_back(base + n);
            order.push_back(base + 8 + n);
        }
    }
    order.push_back(80);
    order.push_back(81);
    return order;
}
} // namespace

VerInfo::VerInfo(QObject *parent) : QObject(parent)
{
    clear();
}

void VerInfo::clear()
{
    for (auto &r : m_records)
        r.clear();
}

VerInfo &VerInfo::operator=(const VerInfo &other)
{
    if (this != &other) {
        for (int i = 0; i < kRecords; ++i)
            m_records[i] = other.m_records[i];
    }
    return *this;
}

m_ulong VerInfo::record(int i) const
{
    m_ulong r;
    r.clear();
    if (i >= 0 && i < kRecords)
        r = m_records[i];
    return r;
}

void VerInfo::setRecord(int i, const m_ulong &r)
{
    if (i >= 0 && i < kRecords)
        m_records[i] = r;
}

QDataStream &operator<<(QDataStream &s, const VerInfo &v)
{
    for (int i : streamOrder())
        s << v.record(i);
    return s;
}

QDataStream &operator>>(QDataStream &s, VerInfo &v)
{
    v.clear();
    for (int i : streamOrder()) {
        m_ulong r;
        r.clear();
        s >> r;
        v.setRecord(i, r);
    }
    return s;
}
