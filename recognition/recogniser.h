#pragma once

#include "placerows.h"
#include "simplifiedscript.h"

#include <QHash>
#include <QList>
#include <QString>

// What a text was taken for, and the rows of the code table it names.
struct Recognition
{
    enum Kind {
        Address,        // place names: 浙江省杭州市西湖区文三路100号
        Landline,       // a number with a mainland area code: 0571-88886666
        Mobile,         // a mainland mobile number, placed by its block
        AbroadNumber,   // Hong Kong, Macau, Taiwan or another country: +852 2345 6789
        AreaCode,       // an area or calling code alone: 0571, 00852
        PostalCode,     // a postal code the table holds
        NearPostalCode, // a six-digit postal code it does not: the same delivery area
        DivisionCode,   // an administrative division code
        Nothing,        // no place: see the note
    };

    Kind kind = Nothing;
    QList<int> rows; // in table order
    // Why nothing was found, or where a mobile number was issued.
    QString note;

    // How the answer names the kind (识别为): 地址, 固定电话, 手机, 境外电话, 电话区号,
    // 邮政编码, 邮编相近, 区划代码, 未识别.
    QString label() const;
};

// Finds the places that a text people hold names: an address, a telephone
// number in any common writing, a postal or division code, in simplified or
// traditional script. Built once from the rows of the code table, it holds
// only them and what it derived from them; nothing of a text ever reaches a
// database. One object serves one thread at a time.
//
// How it chooses, for an address: every place name in the text, in full or
// short form (PlaceNames), stands for the places that carry it. A place
// scores one for each name in the text that is itself or a place above it;
// the highest score wins, then a name written in full over a short one,
// then, between short forms alone, the higher place (吉林 is the province). A
// place above a winner gives way to it, so the deepest consistent one
// remains; places that tie all stay (朝阳区 alone is Beijing's and
// Changchun's). A name followed by a street word (上海路, 中山北路) counts only when
// the text names no other place, and the short form of a district or county
// (西湖) only beside a place above it.
class Recogniser
{
public:
    explicit Recogniser(const QList<PlaceRow> &rows);

    // Longer texts are refused: no address or number runs that long.
    static constexpr int maxTextLength = 2000;

    const QList<PlaceRow> &rows() const { return m_rows; }

    // An address wins over a number in the same text, a number over a code.
    Recognition recognise(const QString &text) const;

private:
    struct NameUse
    {
        int row;
        bool fullName;
    };
    struct Found; // a name found in the text

    Recognition address(const QString &text) const;
    Recognition number(const QString &digits) const;
    Recognition mobile(const QString &digits) const;
    Recognition code(const QString &digits) const;
    QList<Found> namesIn(const QString &text) const;
    bool isProvinceAlone(int row) const;
    static Recognition rowsOf(Recognition::Kind kind, const QList<int> &rows);

    QList<PlaceRow> m_rows;
    QList<QList<int>> m_ancestors; // of each row, nearest first
    QHash<QString, QList<NameUse>> m_names;
    int m_longestName = 0;
    QHash<QString, QList<int>> m_byAreaCode;
    QHash<QString, QList<int>> m_byPostalCode;
    QHash<QString, QList<int>> m_byDivisionCode;
    SimplifiedScript m_script;
};
