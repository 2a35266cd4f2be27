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

// The digits of each number as dialled from mainland China: an
// international one with 00 in front, whether written with + or 00. The text
// is expected with ASCII digits and punctuation (NFKC).
QStringList find(QStringView text);

} // namespace DialNumbers
