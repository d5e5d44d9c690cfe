#include "core/typednumber.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

TypedNumber::Reading TypedNumber::read(const QString &text, const Box &box, double *value, bool *afterMark)
{
    const QString t = text.trimmed();
    const QLocale &locale = box.locale;
    // The number rewritten for the C locale, whichever mark was typed.
    QString plain;
    int digits = 0;
    int fraction = -1;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit()) {
            // The locale's own digits too, as the box shows them.
            ++digits;
            if (fraction >= 0)
                ++fraction;
            plain += QLatin1Char(char('0' + c.digitValue()));
        } else if (i == 0 && (c == locale.negativeSign() || c == QLatin1Char('-'))) {
            plain += QLatin1Char('-');
        } else if (i == 0 && (c == locale.positiveSign() || c == QLatin1Char('+'))) {
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',') || c == locale.decimalPoint()) && fraction < 0) {
            fraction = 0;
            plain += QLatin1Char('.');
        } else {
            return NotANumber;
        }
    }
    if (digits > 15 || (box.decimals > 0 && fraction > box.decimals))
        return NotANumber;
    if (digits == 0)
        return Partial;
    // A mark with nothing after it ("2.") is the number before it, one
    // with nothing before it (",5") the fraction after it.
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok)
        return NotANumber;
    if (value)
        *value = v;
    if (afterMark)
        *afterMark = fraction > 0;
    return Number;
}

double TypedNumber::settle(double typed, const Box &box, int *changes, bool afterMark)
{
    int c = Unchanged;
    double v = typed;
    if (box.decimals <= 0) {
        v = std::round(typed);
        // Digits typed after the mark are dropped even where the value
        // stays: "1.000" is 1, and whoever meant a thousand must see it.
        if (v != typed || afterMark)
            c |= Rounded;
    }
    if (v < box.minimum) {
        v = box.minimum;
        c |= HeldAtMinimum;
    } else if (v > box.maximum) {
        v = box.maximum;
        c |= HeldAtMaximum;
    }
    if (v == 0)
        v = 0; // no "-0" for a negative fraction rounded away
    if (changes)
        *changes = c;
    return v;
}

QString TypedNumber::note(const QString &group, const QString &label, const QString &typed, const QString &shown,
                          int changes)
{
    auto tr = [](const char *s) { return QCoreApplication::translate("TypedNumber", s); };
    QStringList why;
    if (changes & Rounded)
        why << tr("whole numbers only");
    if (changes & HeldAtMinimum)
        why << tr("at least %1").arg(shown);
    if (changes & HeldAtMaximum)
        why << tr("at most %1").arg(shown);
    QString what = tr("%1 became %2").arg(typed.trimmed(), shown);
    if (!why.isEmpty())
        what += QStringLiteral(" (") + why.join(QStringLiteral(", ")) + QLatin1Char(')');
    QString lead = label;
    if (!group.isEmpty() && !label.isEmpty())
        lead = tr("%1, %2").arg(group, label);
    if (!lead.isEmpty())
        lead += QStringLiteral(": ");
    return lead + what + QStringLiteral(". ") + tr("Press OK again to write it.");
}
