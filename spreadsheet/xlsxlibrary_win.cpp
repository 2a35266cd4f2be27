/*
 * Fills the same function table from the directly linked library, so here the result is never
 * null.
 */
#include "xlsxlibrary.h"

const XlsxLibrary *xlsxLibrary()
{
    static const XlsxLibrary linked
        = {workbook_new_opt,      workbook_add_worksheet, workbook_add_format,
           format_set_num_format, worksheet_write_number, worksheet_write_string,
           workbook_close,        lxw_workbook_free,      lxw_strerror};
    return &linked;
}
