/*
 * Turns a column's declared type into a field's kind, length and width, and converts values
 * between stored form and text. The constructor settles the kind once, and textToValue() then
 * follows it, while editText() and displayText() go by the type of the value itself. Display text
 * may be shortened or rounded, so only the edit text is fit to start an edit from.
 */
#include "field.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Painting a megabyte of text in one cell helps nobody and stalls the grid.
constexpr int displayLimit = 4096;

// The engine's own rules for a column's affinity, in its order.
FieldType typeFromDeclaration(const QString &declared)
{
    // The order of the tests decides: a declaration with both INT and CHAR in it is an Integer.
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")) || type.isEmpty())
        return FieldType::String;
    if (type.contains(QLatin1String("BLOB")))
        return FieldType::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return FieldType::Float;
    // DECIMAL(10,2) or DATE ends here, so what is typed into such a column is kept as text, not
    // turned into a double.
    return FieldType::String;
}

} // namespace

bool sameSqlName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

QString shownNumber(double value)
{
    return QString::number(value, 'g', 15);
}

Field::Field(const QString &fieldName, const QString &declaredType)
    : name(fieldName)
    , type(typeFromDeclaration(declaredType))
{
    // Takes the first number after a parenthesis: VARCHAR(40) gives 40, DECIMAL(10,2) gives 10. A
    // number too large for an int gives 0, the same as no length.
    static const QRegularExpression length(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = length.match(declaredType);
    size = match.hasMatch() ? match.captured(1).toInt() : 0;
    switch (type) {
    case FieldType::String:
        displayWidth = size > 0 ? size : 20;
        break;
    case FieldType::Integer:
        displayWidth = 10;
        break;
    case FieldType::Float:
        displayWidth = 12;
        break;
    case FieldType::Blob:
        displayWidth = 8;
        break;
    }
}

Error Field::textToValue(const QString &text, QVariant *value) const
{
    switch (type) {
    // An empty text stays an empty string here, whereas the number kinds turn it into a null
    // value. The declared size is not checked.
    case FieldType::String:
        *value = text;
        return {};
    case FieldType::Integer: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            *value = QVariant();
            return {};
        }
        bool ok = false;
        const qlonglong number = trimmed.toLongLong(&ok);
        if (!ok)
            return Error::failure(
                Error::InvalidValue,
                QStringLiteral("\"%1\" 不是有效的整数 (字段 %2)").arg(text, name));
        *value = number;
        return {};
    }
    case FieldType::Float: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            *value = QVariant();
            return {};
        }
        bool ok = false;
        // The C locale reads 1.5 the same way whatever the desktop's regional settings.
        const double number = QLocale::c().toDouble(trimmed, &ok);
        if (!ok)
            return Error::failure(
                Error::InvalidValue,
                QStringLiteral("\"%1\" 不是有效的数值 (字段 %2)").arg(text, name));
        *value = number;
        return {};
    }
    case FieldType::Blob:
        break;
    }
    return Error::failure(Error::ReadOnly, QStringLiteral("字段 %1 不能用文字修改").arg(name));
}

QString Field::editText(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::Double:
        // 17 digits bring back exactly the same double, so an untouched edit changes nothing; 0.1
        // therefore reads 0.10000000000000001 here but 0.1 in displayText().
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

QString Field::displayText(const QVariant &value) const
{
    if (value.typeId() == QMetaType::Double)
        return shownNumber(value.toDouble());
    const QString text = editText(value);
    // Cuts at 4096 UTF-16 units and adds an ellipsis.
    if (text.size() > displayLimit)
        return text.left(displayLimit) + QChar(0x2026);
    return text;
}
