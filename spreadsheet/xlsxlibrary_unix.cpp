/*
 * Loads libxlsxwriter at run time and resolves the functions the workbook writer needs. It is all
 * or nothing: one missing symbol makes the whole library count as unavailable.
 */
#include "xlsxlibrary.h"

#include <QLibrary>

#include <optional>

namespace {

// The function type is deduced from the struct's field, so the cast follows the declaration in the
// library's header.
template<typename Function>
bool take(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

std::optional<XlsxLibrary> load()
{
    // Never unloaded: QLibrary leaves the library loaded when it goes.
    QLibrary library(QStringLiteral(QUORVALE_XLSXWRITER_FILE));
    // The fields start uninitialised, which is fine only because the struct is returned after
    // every one has been set.
    XlsxLibrary functions;
    if (!take(library, "workbook_new_opt", functions.workbookNewOpt)
        || !take(library, "workbook_add_worksheet", functions.workbookAddWorksheet)
        || !take(library, "workbook_add_format", functions.workbookAddFormat)
        || !take(library, "format_set_num_format", functions.formatSetNumFormat)
        || !take(library, "worksheet_write_number", functions.worksheetWriteNumber)
        || !take(library, "worksheet_write_string", functions.worksheetWriteString)
        || !take(library, "workbook_close", functions.workbookClose)
        || !take(library, "lxw_workbook_free", functions.workbookFree)
        || !take(library, "lxw_strerror", functions.strerror))
        return std::nullopt;
    return functions;
}

} // namespace

const XlsxLibrary *xlsxLibrary()
{
    // Loading runs once, on the first call, and a failure is remembered too: later calls return
    // null without trying again.
    static const std::optional<XlsxLibrary> loaded = load();
    return loaded ? &*loaded : nullptr;
}
