#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace logdecode {

// Appends to a fixed-size text buffer and never writes past it. It keeps counting
// what a longer buffer would have held, so callers learn whether a text was cut.
class TextSink
{
public:
    TextSink(char *buf, std::size_t size) : m_buf(buf), m_size(size) { m_buf[0] = '\0'; }

    void append(const char *s)
    {
        const std::size_t n = std::strlen(s);
        if (m_len + 1 < m_size) {
            const std::size_t room = m_size - 1 - m_len;
            const std::size_t k = n < room ? n : room;
            std::memcpy(m_buf + m_len, s, k);
            m_len += k;
            m_buf[m_len] = '\0';
        }
        m_wanted += n;
    }

    void appendf(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        const std::size_t room = m_size - m_len;
        const int n = std::vsnprintf(m_buf + m_len, room, fmt, ap);
        va_end(ap);
        if (n < 0) {
            m_buf[m_len] = '\0';
            return;
        }
        m_wanted += std::size_t(n);
        m_len += std::size_t(n) < room ? std::size_t(n) : room - 1;
    }

    // The length of the whole text, cut or not.
    std::size_t wanted() const { return m_wanted; }

private:
    char *m_buf;
    std::size_t m_size;
    std::size_t m_len = 0;
    std::size_t m_wanted = 0;
};

} // namespace logdecode
