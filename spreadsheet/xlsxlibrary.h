#pragma once

#include <xlsxwriter.h>

// The functions of libxlsxwriter that XlsxTable calls. On Windows the program
// links the library; elsewhere it is loaded when the first workbook is made,
// not at every start of a program that can write one: with what it brings
// along (OpenSSL's libcrypto, minizip) it cost the main window's start some
// 1.5 ms of the dynamic loader's symbol lookups, for a file few ever write.
struct XlsxLibrary
{
    decltype(&workbook_new_opt) workbookNewOpt;
    decltype(&workbook_add_worksheet) workbookAddWorksheet;
    decltype(&workbook_add_format) workbookAddFormat;
    decltype(&format_set_num_format) formatSetNumFormat;
    decltype(&worksheet_write_number) worksheetWriteNumber;
    decltype(&worksheet_write_string) worksheetWriteString;
    decltype(&workbook_close) workbookClose;
    decltype(&lxw_workbook_free) workbookFree;
    decltype(&lxw_strerror) strerror;
};

// The library's functions, or null when it cannot be loaded.
const XlsxLibrary *xlsxLibrary();
