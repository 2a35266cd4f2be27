#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a text was taken for, the rows of the code table it names, and what was
// read to get there, so that an answer can show it without working it out again.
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
    // The names of places read in the text, as written there (杭州, 西湖区), or
    // the place a mobile number's block names.
    QStringList names;
    // An old name read in the text and today's name it stands for: 襄樊 → 襄阳市.
    QString oldName;
    QString newName;
    // What the answer says beside its rows (说明): why nothing was found, where a
    // mobile number was issued, or that an old name was read as today's.
    QString note;

    // How the answer names the kind (识别为): 地址, 固定电话, 手机, 境外电话, 电话区号,
    // 邮政编码, 邮编相近, 区划代码, 未识别.
    QString label() const;

    static Recognition nothing(const QString &note = {});
    static Recognition of(Kind kind, const QList<int> &rows);
};
