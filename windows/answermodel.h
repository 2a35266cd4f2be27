#pragma once

#include "error.h"
#include "placerows.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class QIODevice;

// The answers of the 识别 window: one line per named row, with 行号, 输入 and 识别为
// before the place columns and 说明 after them; a line that names nothing is
// marked. Copied as tab-separated text and an HTML table, exported as CSV or
// .xlsx.
class AnswerModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Line
    {
        QStringList cells;
        bool named = false; // a row of the table, not 未识别
        PlaceRow row;       // the named row
    };

    explicit AnswerModel(QObject *parent = nullptr);

    void clear();
    void append(const QList<Line> &lines);
    const Line &line(int row) const { return m_lines[row]; }

    // Header first, lines joined by line breaks (CRLF for CSV).
    QString tabSeparated() const;
    QString csv() const;
    QString html() const;
    // The answers as a workbook of text cells, written to the file.
    Error writeXlsx(QIODevice *file) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_header;
    QList<Line> m_lines;
};
