#pragma once

#include <QString>

// What a spreadsheet makes of a cell's text. A text that begins with =, +, -
// or @ is taken for a formula by Calc and Excel when it arrives as CSV or
// tab-separated text, and so is one behind a tab or carriage return; an
// address list pasted from elsewhere can hold such a text on purpose.
namespace SpreadsheetCell {

bool looksLikeFormula(const QString &text);

// The text as CSV and tab-separated cells carry it: one that looks like a
// formula gets an apostrophe before it, which spreadsheets show and never
// evaluate; any other text is left as it is.
QString guarded(const QString &text);

// The text with each character XML 1.0 cannot hold, not even as a reference
// (controls but tab and line ends, U+FFFE, U+FFFF, a lone surrogate), put as
// U+FFFD: an .xlsx sheet or HTML table holding one is refused or read only up
// to it, and the rows after it are lost.
QString xmlSafe(const QString &text);

} // namespace SpreadsheetCell
