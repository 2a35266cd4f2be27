#pragma once

#include "addressreader.h"
#include "placeindex.h"
#include "textreader.h"

#include <QHash>
#include <QList>
#include <QString>

// Reads telephone numbers (DialNumbers): a landline by its area code, the longest
// one the table has; a number abroad by its calling code; a mobile number by the
// place of its block, which the address reader finds among the table's rows.
class NumberReader : public TextReader
{
public:
    NumberReader(const PlaceIndex &index, const AddressReader &addresses);

    Recognition read(const QString &text) const override;

private:
    Recognition number(const QString &digits, qsizetype firstGroup = 0) const;
    Recognition afterCallingCode(QString national, const QString &digits) const;
    Recognition mobile(const QString &digits) const;

    const PlaceIndex &m_index;
    const AddressReader &m_addresses;
    QHash<QString, QList<int>> m_byAreaCode;
};
