#pragma once

#include "error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct XlsxLibrary;
struct lxw_format;
struct lxw_workbook;
struct lxw_worksheet;

// A workbook of one sheet, written row by row into a folder of its own that
// goes with the object, so that a long list costs little memory. Its cells are
// text in the text format, so that a spreadsheet shows 010 as written,
// evaluates nothing and keeps a typed-over code as text; only the columns
// named as numbers hold numbers.
class XlsxTable
{
public:
    explicit XlsxTable(const QList<int> &numberColumns);
    ~XlsxTable();
    XlsxTable(const XlsxTable &) = delete;
    XlsxTable &operator=(const XlsxTable &) = delete;

    // The first row is the header. A row that cannot be written is kept as
    // the error that finish() returns.
    void addRow(const QStringList &cells);
    // Closes the workbook; filePath() then names the whole .xlsx file.
    Error finish();
    QString filePath() const;

    // A sheet's rows, the header among them.
    static constexpr int maxRows = 1048576;

private:
    Error written(int status);

    QList<int> m_numberColumns;
    QTemporaryDir m_dir;
    QByteArray m_tmpdir;
    const XlsxLibrary *m_library = nullptr;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_text = nullptr;
    int m_rows = 0;
    Error m_error;
};
