#pragma once

// The columns of a result: their kinds, how their values show, and when two names are one.

#include "error.h"

#include <QString>
#include <QVariant>

enum class FieldType { String, Integer, Float, Blob };

// Whether two names of a statement, of columns or of parameters, are one: as
// the engines fold column names, ASCII letters only, so Ä and ä are two names.
bool sameSqlName(const QString &a, const QString &b);

// How a stored floating-point number is shown: 15 significant digits, which
// every double keeps exactly, and no trailing zeros.
QString shownNumber(double value);

// One column of an open result: its name and kind, how wide it shows, and
// whether the user may change it. Values live in the dataset.
struct Field
{
    Field() = default;
    // A field for a result column that the table declares with this type.
    Field(const QString &name, const QString &declaredType);

    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // declared length in characters, 0 when none
    int displayWidth = 20; // characters
    bool readOnly = false;
    bool required = false;

    QString originColumn; // the base table's column that the value comes from

    // Converts what the user typed into a value of this field's kind; an empty
    // text clears a number.
    Error textToValue(const QString &text, QVariant *value) const;
    QString displayText(const QVariant &value) const;
    QString editText(const QVariant &value) const;
};
