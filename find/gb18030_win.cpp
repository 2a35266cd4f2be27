#include "gb18030.h"

#include <windows.h>

namespace {

constexpr UINT gb18030CodePage = 54936;
// GBK, which GB18030 contains: for a system without code page 54936 (Wine).
constexpr UINT gbkCodePage = 936;

// Invalid bytes fail the call rather than become U+FFFD.
bool decodeWith(UINT codePage, const QByteArray &bytes, QString *text)
{
    const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(),
                                         int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return false;
    text->resize(size);
    auto wide = reinterpret_cast<wchar_t *>(text->data());
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                               wide, size)
        == size;
}

} // namespace

bool decodeGb18030(const QByteArray &bytes, QString *text)
{
    if (bytes.isEmpty()) {
        text->clear();
        return true;
    }
    if (decodeWith(gb18030CodePage, bytes, text))
        return true;
    // ERROR_NO_UNICODE_TRANSLATION is bytes that are no GB18030; this is a
    // code page the system lacks.
    return GetLastError() == ERROR_INVALID_PARAMETER && decodeWith(gbkCodePage, bytes, text);
}
