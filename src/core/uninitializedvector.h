#pragma once

#include <QVector>
#include <QtGlobal>

#include <type_traits>

// Room for up to `capacity` elements of a QVector that the caller writes
// through a raw pointer before handing the list over. QVector::resize would
// zero every element first: for a list of millions that is a whole extra
// pass over fresh memory, and on a fresh allocation it is the pass that
// faults every page in. Only the elements the caller says it wrote ever
// become part of the list, so nothing unwritten can be read through it.
template <typename T>
class UninitializedVector
{
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "only plain values may be left unconstructed");

public:
    explicit UninitializedVector(int capacity)
        : m_d(QTypedArrayData<T>::allocate(size_t(qMax(capacity, 1))))
    {
        Q_CHECK_PTR(m_d);
    }
    ~UninitializedVector()
    {
        if (m_d)
            QTypedArrayData<T>::deallocate(m_d);
    }
    UninitializedVector(const UninitializedVector &) = delete;
    UninitializedVector &operator=(const UninitializedVector &) = delete;

    T *data() { return m_d->begin(); }
    int capacity() const { return int(m_d->alloc); }

    // The first `size` elements, all written by the caller, as a list that
    // keeps this storage; the room is empty afterwards.
    QVector<T> take(int size)
    {
        Q_ASSERT(m_d && size >= 0 && size <= capacity());
        m_d->size = size;
        QTypedArrayData<T> *d = m_d;
        m_d = nullptr;
        return QVector<T>(QArrayDataPointerRef<T>{d});
    }

private:
    QTypedArrayData<T> *m_d;
};
