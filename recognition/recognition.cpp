/*
 * Builds recognitions and names their kinds for display. The two factories fill in only what they
 * are given and leave the other fields at their defaults, so a reader adds names, old name or note
 * itself.
 */
#include "recognition.h"

QString Recognition::label() const
{
    // Without a default case, a compiler that checks enum switches can report a new kind that has
    // no label.
    switch (kind) {
    case Address:
        return QStringLiteral("地址");
    case Landline:
        return QStringLiteral("固定电话");
    case Mobile:
        return QStringLiteral("手机");
    case AbroadNumber:
        return QStringLiteral("境外电话");
    case AreaCode:
        return QStringLiteral("电话区号");
    case PostalCode:
        return QStringLiteral("邮政编码");
    case NearPostalCode:
        return QStringLiteral("邮编相近");
    case DivisionCode:
        return QStringLiteral("区划代码");
    case Nothing:
        break;
    }
    return QStringLiteral("未识别");
}

Recognition Recognition::nothing(const QString &note)
{
    Recognition recognition;
    recognition.note = note;
    return recognition;
}

Recognition Recognition::of(Kind kind, const QList<int> &rows)
{
    Recognition recognition;
    recognition.kind = kind;
    recognition.rows = rows;
    return recognition;
}
