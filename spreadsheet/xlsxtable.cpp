/*
 * Writes a one-sheet workbook in a temporary folder: the constructor opens it, addRow() appends
 * rows in order, and finish() closes it. The first failure is kept in m_error, which turns later
 * addRow() calls into no-ops and is what finish() returns.
 */
#include "xlsxtable.h"

#include "spreadsheetcell.h"
#include "xlsxlibrary.h"

#include <cerrno>
#include <cstring>

// m_tmpdir is built from m_dir, so m_dir must stay declared first. Being a member, it also keeps
// the bytes alive that options.tmpdir points to.
XlsxTable::XlsxTable(const QList<int> &numberColumns)
    : m_numberColumns(numberColumns)
    , m_tmpdir(QFile::encodeName(m_dir.path()))
{
    if (!m_dir.isValid()) {
        m_error = Error::failure(
            QStringLiteral("无法建立 xlsx 文件的临时文件夹: %1").arg(m_dir.errorString()));
        return;
    }
    m_library = xlsxLibrary();
    if (!m_library) {
        m_error = Error::failure(QStringLiteral("无法载入写 xlsx 文件所需的库 libxlsxwriter"));
        return;
    }
    // Rows go to a temporary file as they come instead of staying in memory.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tmpdir.data();
    m_workbook = m_library->workbookNewOpt(QFile::encodeName(filePath()).constData(), &options);
    if (m_workbook)
        m_sheet = m_library->workbookAddWorksheet(m_workbook, nullptr);
    // One check covers both failures, as m_sheet also stays null when there is no workbook.
    if (!m_sheet) {
        m_error = Error::failure(QStringLiteral("无法建立 xlsx 文件"));
        return;
    }
    m_text = m_library->workbookAddFormat(m_workbook);
    m_library->formatSetNumFormat(m_text, "@");
}

XlsxTable::~XlsxTable()
{
    // A workbook that was not finished is freed without being written.
    if (m_workbook)
        m_library->workbookFree(m_workbook);
}

QString XlsxTable::filePath() const
{
    return m_dir.filePath(QStringLiteral("table.xlsx"));
}

// The library's own words, and the system's reason when it gave one.
Error XlsxTable::written(int status)
{
    if (status == LXW_NO_ERROR)
        return {};
    // Saved before anything else, since the calls that build the message may change errno.
    const int systemError = errno;
    QString why = QString::fromUtf8(m_library->strerror(lxw_error(status)));
    if (systemError != 0)
        why += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    return Error::failure(QStringLiteral("无法写出 xlsx 文件: %1").arg(why));
}

void XlsxTable::addRow(const QStringList &cells)
{
    if (m_error)
        return;
    // Rows count from 0, so the last one accepted has index 1048575.
    if (m_rows >= maxRows) {
        m_error
            = Error::failure(Error::TooLarge, QStringLiteral("xlsx 文件最多 %1 行").arg(maxRows));
        return;
    }
    // Header cells are written as text even in number columns, so a title such as 2002 stays
    // words.
    const bool header = m_rows == 0;
    for (int c = 0; c < cells.size() && !m_error; ++c) {
        bool isNumber = false;
        const double number = cells[c].toDouble(&isNumber);
        // Parsing alone is not enough: 010 parses as 10 and would lose its zero outside a number
        // column. In a number column, a cell that does not parse is written as text.
        if (!header && isNumber && m_numberColumns.contains(c)) {
            m_error = written(m_library->worksheetWriteNumber(m_sheet, lxw_row_t(m_rows),
                                                              lxw_col_t(c), number, nullptr));
        } else {
            const QByteArray text = SpreadsheetCell::xmlSafe(cells[c]).toUtf8();
            m_error = written(m_library->worksheetWriteString(
                m_sheet, lxw_row_t(m_rows), lxw_col_t(c), text.constData(), m_text));
        }
    }
    ++m_rows;
}

// No row may be added after this, because the sheet goes with the workbook.
Error XlsxTable::finish()
{
    if (m_error)
        return m_error;
    lxw_workbook *workbook = m_workbook;
    // Cleared before closing so that the destructor does not free the workbook a second time.
    m_workbook = nullptr; // closing frees it, written or not
    // Reset so that the message does not blame this failure on an error left by an earlier call.
    errno = 0;
    return written(m_library->workbookClose(workbook));
}
