#pragma once
// The locale new widgets take (the program leaves it to LANG), set for the
// scope of a test; the one before comes back when the scope ends.
#include <QLocale>
#include <QString>

namespace testsupport {

class DefaultLocale
{
public:
    explicit DefaultLocale(const QString &name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(m_before); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_before;
};

} // namespace testsupport
