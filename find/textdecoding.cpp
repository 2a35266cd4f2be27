/*
 * Decodes one line at a time, trying strict UTF-8 first and GB18030 second, with the choice ruling
 * out either; no state passes from line to line.
 */
#include "textdecoding.h"

#include "gb18030.h"

#include <QStringDecoder>

namespace {

bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    // Stateless makes a character cut off at the end an error instead of a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

std::optional<TextDecoding::Choice> TextDecoding::choiceNamed(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("auto"))
        return Automatic;
    if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8"))
        return Utf8;
    if (lower == QLatin1String("gb18030") || lower == QLatin1String("gbk")
        || lower == QLatin1String("gb2312"))
        return Gb18030;
    return std::nullopt;
}

TextDecoding::TextDecoding(Choice choice)
    : m_choice(choice)
{
}

TextDecoding::Outcome TextDecoding::decode(const QByteArray &bytes, QString *text) const
{
    if (m_choice != Gb18030 && decodeUtf8(bytes, text))
        return ReadAsUtf8;
    if (m_choice != Utf8 && decodeGb18030(bytes, text))
        return ReadAsGb18030;
    // A failed attempt may have left partly decoded text here.
    text->clear();
    return Undecodable;
}
