/*
 * Scans the text once from left to right, gathering groups of digits into numbers. Each number
 * found moves the scan to the end of its last group, so no digit is used twice.
 */
#include "dialnumbers.h"

namespace DialNumbers {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'.' || c == u'(' || c == u')';
}

constexpr int longestSeparator = 2; // ") " in (0571) 8888 6666
constexpr int groupThatEnds = 5;

} // namespace

QList<Number> find(QStringView text)
{
    QList<Number> numbers;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype k = i;
        const bool plus = text[k] == u'+';
        if (plus)
            ++k;
        while (k < n && text[k] == u'(')
            ++k;
        if (k >= n || !isDigit(text[k]) || (i > 0 && isDigit(text[i - 1]))) {
            ++i;
            continue;
        }
        QString digits = plus ? QStringLiteral("00") : QString();
        const qsizetype start = k;
        qsizetype firstGroup = 0;
        for (;;) {
            const qsizetype group = k;
            while (k < n && isDigit(text[k]))
                digits += text[k++];
            if (group == start)
                firstGroup = k - group;
            qsizetype next = k;
            // Three separators in a row split a number: 139 - 1234 gives 139 and 1234.
            while (next < n && next - k < longestSeparator && isSeparator(text[next]))
                ++next;
            // The international prefix and calling code (00853) go on.
            const bool prefix = group == start && text.mid(group).startsWith(u"00");
            // In 310012 0571-88886666 the six-digit group ends the first number, while the four
            // digits of 0571 let the second run on to 057188886666.
            if (next == k || next >= n || !isDigit(text[next])
                || (k - group >= groupThatEnds && !prefix))
                break;
            k = next;
        }
        numbers << Number{digits, firstGroup};
        i = k;
    }
    return numbers;
}

} // namespace DialNumbers
