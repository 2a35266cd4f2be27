/*
 * Converts script through a flat table indexed by code unit, filled once by the constructor and
 * only read afterwards. Each character maps to exactly one other, so a converted text keeps its
 * length and positions.
 */
#include "simplifiedscript.h"

#include "datalines.h"

namespace {

// The map covers the Han characters of the Basic Multilingual Plane.
constexpr char16_t firstHan = 0x3400;
constexpr char16_t lastHan = 0x9FFF;

} // namespace

SimplifiedScript::SimplifiedScript(const QStringList &keptNames)
    : m_simplified(lastHan - firstHan + 1, 0)
{
    // Lines of two characters, the traditional then the simplified.
    for (const QString &line : dataLines(QStringLiteral("traditional.txt"))) {
        if (line.size() != 2 || line[0] < QChar(firstHan) || line[0] > QChar(lastHan))
            continue;
        // 乾 (U+4E7E), for example, has its entry at 0x4E7E - 0x3400 = 0x1A7E.
        m_simplified[line[0].unicode() - firstHan] = line[1].unicode();
    }
    // This must follow the loading of the map, since it clears entries that were set there.
    for (const QString &name : keptNames) {
        for (const QChar c : name) {
            if (c >= QChar(firstHan) && c <= QChar(lastHan))
                m_simplified[c.unicode() - firstHan] = 0;
        }
    }
}

QString SimplifiedScript::convert(const QString &text) const
{
    QString converted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < firstHan || c > lastHan || m_simplified[c - firstHan] == 0)
            continue;
        // The text is copied at the first character that changes; a null string means none has
        // yet.
        if (converted.isNull())
            converted = text;
        converted[i] = QChar(m_simplified[c - firstHan]);
    }
    return converted.isNull() ? text : converted;
}
