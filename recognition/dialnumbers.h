#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The telephone numbers in a text, in the ways people write them: 0571-88886666,
// (0571)88886666, 057188886666, +86 571 8888 6666, 0086-571-..., 139 1234 5678.
// Digits in groups joined by a space, dash, dot or parentheses make one
// number; a group of five or more digits ends it, so that a postal code
// before a number stays apart from it. An extension (转 801) is left out.
namespace DialNumbers {

struct Number
{
    // As dialled from mainland China: an international number with 00 in
    // front, whether written with + or 00.
    QString digits;
    // How many digits the first group has as written (the 86 of 86-21-...);
    // a + or 00 in front is no part of it.
    qsizetype firstGroup = 0;
};

// The numbers in the text, expected with ASCII digits and punctuation (NFKC).
QList<Number> find(QStringView text);

} // namespace DialNumbers
