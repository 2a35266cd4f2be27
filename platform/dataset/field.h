#pragma once

#include "error.h"

#include <QString>
#include <QVariant>

enum class TFieldType { ftString, ftInteger, ftFloat, ftBlob };

// One column of an open result: its name and kind, how wide it shows, and
// whether the user may change it. Values live in the dataset.
struct TField
{
    TField() = default;
    // A field for a result column that the table declares with this type.
    TField(const QString &name, const QString &declaredType);

    QString FieldName;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;          // declared length in characters, 0 when none
    int DisplayWidth = 20; // characters
    bool ReadOnly = false;
    bool Required = false;

    QString originColumn;  // the base table's column that the value comes from

    // Converts what the user typed into a value of this field's kind; an empty
    // text clears a number.
    TError textToValue(const QString &text, QVariant *value) const;
    QString displayText(const QVariant &value) const;
    QString editText(const QVariant &value) const;
};
