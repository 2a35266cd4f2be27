/*
 * Checks and repairs the text of single cells for the writers of CSV, tab-separated text, HTML and
 * xlsx. Only the first character decides whether a text looks like a formula, so -5 is guarded as
 * well.
 */
#include "spreadsheetcell.h"

namespace SpreadsheetCell {

bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    }
    return false;
}

QString guarded(const QString &text)
{
    return looksLikeFormula(text) ? QLatin1Char('\'') + text : text;
}

QString xmlSafe(const QString &text)
{
    QString safe = text;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const char16_t c = safe[i].unicode();
        // A proper surrogate pair is one valid character, so both halves are skipped; any
        // surrogate that gets past this is alone.
        if (QChar::isHighSurrogate(c) && i + 1 < safe.size() && safe[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (control || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            safe[i] = QChar::ReplacementCharacter;
    }
    return safe;
}

} // namespace SpreadsheetCell
