#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The answers of the 识别 window: one line per named row, with 行号, 输入 and 识别为
// before the place columns; a line that names nothing is marked. Copied as
// tab-separated text, exported as CSV.
class AnswerModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Line
    {
        QStringList cells;
        bool named = false; // a row of the table, not 未识别
        QString areaName;   // 地区名称 of the named row
        QString note;       // why nothing was found, or where a number was placed
    };

    explicit AnswerModel(QObject *parent = nullptr);

    void clear();
    void append(const QList<Line> &lines);
    const Line &line(int row) const { return m_lines[row]; }

    // Header first, lines joined by line breaks (CRLF for CSV).
    QString tabSeparated() const;
    QString csv() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_header;
    QList<Line> m_lines;
};
