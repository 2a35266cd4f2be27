#include "answertable.h"

namespace AnswerTable {

namespace {

QString jsonString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += QLatin1Char('\\') + c;
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c == u'\r')
            quoted += QStringLiteral("\\r");
        else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

QStringList header()
{
    return QStringList{QStringLiteral("行号"), QStringLiteral("输入"), QStringLiteral("识别为")}
    + PlaceRows::columnNames() + QStringList{QStringLiteral("说明")};
}

int noteColumn()
{
    return int(header().size()) - 1;
}

QList<QStringList> lines(int lineNumber, const QString &input, const Recognition &recognition,
                         const Recogniser &recogniser)
{
    const QStringList start = {QString::number(lineNumber), input, recognition.label()};
    const int places = int(PlaceRows::columnNames().size());
    if (recognition.rows.isEmpty()) {
        QStringList line = start;
        for (int c = 0; c < places; ++c)
            line << QString();
        return {line << recognition.note};
    }
    QList<QStringList> result;
    for (int row : recognition.rows) {
        QStringList line = start;
        for (int c = 0; c < places; ++c)
            line << PlaceRows::value(recogniser.rows()[row], c);
        result << (line << recognition.note);
    }
    return result;
}

QString jsonLine(int lineNumber, const QString &input, const Recognition &recognition,
                 const Recogniser &recogniser)
{
    const QStringList names = PlaceRows::columnNames();
    QStringList rows;
    for (int row : recognition.rows) {
        QStringList members;
        for (int c = 0; c < names.size(); ++c) {
            members << jsonString(names[c]) + QLatin1Char(':')
                    + jsonString(PlaceRows::value(recogniser.rows()[row], c));
        }
        rows << QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return QStringLiteral("{\"行号\":%1,\"输入\":%2,\"识别为\":%3,\"说明\":%4,\"行\":[%5]}")
        .arg(lineNumber)
        .arg(jsonString(input), jsonString(recognition.label()), jsonString(recognition.note),
             rows.join(QLatin1Char(',')));
}

} // namespace AnswerTable
