/*
 * Converts text in place with one ICU transliterator made at construction; text without Han
 * characters skips it.
 */
#include "simplifiedscript.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

SimplifiedScript::SimplifiedScript()
{
    UErrorCode status = U_ZERO_ERROR;
    m_transliterator.reset(
        icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
    if (U_FAILURE(status))
        m_transliterator.reset();
}

// Defined here, where Transliterator is a complete type: unique_ptr needs that to delete it, and
// the header only declares the class.
SimplifiedScript::~SimplifiedScript() = default;

namespace {

// Only Han characters have another form; most texts hold none that differ.
bool hasHan(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

} // namespace

QString SimplifiedScript::convert(const QString &text) const
{
    if (!m_transliterator || !hasHan(text))
        return text;
    icu::UnicodeString converted(reinterpret_cast<const UChar *>(text.utf16()), int(text.size()));
    // The call may change the length, so the length is read from the result afterwards.
    m_transliterator->transliterate(converted);
    return QString(reinterpret_cast<const QChar *>(converted.getBuffer()), converted.length());
}
