#pragma once
// How a settings box takes a number a person types. While the edit goes on
// the text stays as typed, so no key is refused or rewritten under the
// fingers; when the edit ends, a box without decimals rounds a typed
// fraction away (a plain box refused the point: "1.2" ran together into 12,
// and "2." fell back to the old value), and every box holds a number past a
// limit at that limit. Keyboards give either mark, so "." and "," both mark
// the decimals whatever the locale, and no mark is ever a group separator
// (under de_DE "2.5" ran together into 25, under C "2,5" did). When a dialog
// stays open to show what the end of an edit changed, note() says what and
// why.
#include <QLocale>
#include <QString>

class TypedNumber
{
public:
    // What a box is made to take.
    struct Box {
        int decimals = 0;
        double minimum = 0;
        double maximum = 0;
        QLocale locale = QLocale::c();
    };

    enum Reading {
        NotANumber, // no key sequence makes a number of it
        Partial,    // the start of one: empty, a sign, a lone mark
        Number
    };

    // What ending the edit did to the typed number. Rounded: a fraction
    // typed into a box without decimals was dropped, even one of zeros
    // ("1.000" is 1, but a person who typed it may have meant a thousand).
    enum Change { Unchanged = 0, Rounded = 1, HeldAtMinimum = 2, HeldAtMaximum = 4 };

    // Reads text without the box's prefix and suffix: an optional sign,
    // digits (at most 15, all a double holds; the locale's own digits too),
    // and one decimal mark (".", "," or the locale's own) followed by at most
    // the box's decimals; a box without decimals takes a fraction of any
    // length, to round it away. No group separators, no exponent. value is
    // set for a Number, and afterMark (when given) to whether digits follow
    // the mark.
    static Reading read(const QString &text, const Box &box, double *value, bool *afterMark = nullptr);

    // The value an edit of a typed number ends on: rounded to a whole number
    // (halves away from zero) in a box without decimals, then held within the
    // box's limits. afterMark is read's: digits were typed after the mark.
    // changes (when given) receives the Change bits.
    static double settle(double typed, const Box &box, int *changes = nullptr, bool afterMark = false);

    // For a dialog that stays open on its first OK: the box's group (named
    // only where two boxes of the dialog share a label, else empty) and
    // label (may be empty), the text that was typed, the text the box shows
    // now and the Change bits from settle.
    static QString note(const QString &group, const QString &label, const QString &typed, const QString &shown,
                        int changes);
};
