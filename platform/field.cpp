/*
 * Turns typed text into a cell's value and a value back into text. Parsing goes by the field's
 * declared type and reports unusable text as an error without touching the target; formatting goes
 * by the value's own type. The text for editing is complete, while the text for display may be
 * rounded or cut.
 */
#include "field.h"

#include <QLocale>

namespace {
// Painting a megabyte of text in one cell helps nobody and stalls the grid.
constexpr int DisplayLimit = 4096;
}

TError TField::textToValue(const QString &text, QVariant *value) const
{
    switch (DataType) {
    case TFieldType::ftString:
        *value = text;
        // Empty text stays an empty string here; in the number fields below, blank text becomes
        // NULL.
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
        // 17 significant digits survive parsing unchanged: 0.1 is edited as 0.10000000000000001,
        // while the 15 digits of displayText show 0.1.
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
