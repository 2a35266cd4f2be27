#include "field.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Painting a megabyte of text in one cell helps nobody and stalls the grid.
constexpr int DisplayLimit = 4096;

// The engine's own rules for a column's affinity, in its order.
TFieldType typeFromDeclaration(const QString &declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return TFieldType::ftInteger;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")) || type.isEmpty())
        return TFieldType::ftString;
    if (type.contains(QLatin1String("BLOB")))
        return TFieldType::ftBlob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return TFieldType::ftFloat;
    return TFieldType::ftString;
}

} // namespace

TField::TField(const QString &name, const QString &declaredType)
    : FieldName(name)
    , DataType(typeFromDeclaration(declaredType))
{
    static const QRegularExpression length(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = length.match(declaredType);
    Size = match.hasMatch() ? match.captured(1).toInt() : 0;
    switch (DataType) {
    case TFieldType::ftString: DisplayWidth = Size > 0 ? Size : 20; break;
    case TFieldType::ftInteger: DisplayWidth = 10; break;
    case TFieldType::ftFloat: DisplayWidth = 12; break;
    case TFieldType::ftBlob: DisplayWidth = 8; break;
    }
}

TError TField::textToValue(const QString &text, QVariant *value) const
{
    switch (DataType) {
    case TFieldType::ftString:
        *value = text;
        return {};
    case TFieldType::ftInteger: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            *value = QVariant();
            return {};
        }
        bool ok = false;
        const qlonglong number = trimmed.toLongLong(&ok);
        if (!ok)
            return TError::failure(QStringLiteral("\"%1\" 不是有效的整数 (字段 %2)").arg(text, FieldName));
        *value = number;
        return {};
    }
    case TFieldType::ftFloat: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            *value = QVariant();
            return {};
        }
        bool ok = false;
        const double number = QLocale::c().toDouble(trimmed, &ok);
        if (!ok)
            return TError::failure(QStringLiteral("\"%1\" 不是有效的数值 (字段 %2)").arg(text, FieldName));
        *value = number;
        return {};
    }
    case TFieldType::ftBlob:
        break;
    }
    return TError::failure(QStringLiteral("字段 %1 不能用文字修改").arg(FieldName));
}

QString TField::editText(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

QString TField::displayText(const QVariant &value) const
{
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    const QString text = editText(value);
    if (text.size() > DisplayLimit)
        return text.left(DisplayLimit) + QChar(0x2026);
    return text;
}
