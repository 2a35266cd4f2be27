#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

// Text in traditional Chinese script, in simplified script (臺北市 → 台北市), by
// ICU's Hant-Hans transliterator. One object serves one thread at a time.
class SimplifiedScript
{
public:
    SimplifiedScript();
    ~SimplifiedScript();
    SimplifiedScript(const SimplifiedScript &) = delete;
    SimplifiedScript &operator=(const SimplifiedScript &) = delete;

    // The text itself when ICU lacks the transliterator.
    QString convert(const QString &text) const;

private:
    std::unique_ptr<icu::Transliterator> m_transliterator;
};
