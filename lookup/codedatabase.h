#pragma once

#include <QString>

// Where the code table lives and how it is opened: the file winsys.dll in the
// current directory, shared with other copies of the program, read-write.
namespace CodeDatabase {

// The connection's settings in full, as the window defines them; the engine
// reads Provider, Data Source, Mode and the passwords (which must be empty),
// and passes over the rest.
inline QString connectionString()
{
    return QStringLiteral("Provider=SQLite;"
                          "User ID=Admin;"
                          "Data Source=winsys.dll;"
                          "Mode=Share Deny None;"
                          "Persist Security Info=False;"
                          "Jet OLEDB:Engine Type=5;"
                          "Jet OLEDB:Database Locking Mode=1;"
                          "Jet OLEDB:Global Partial Bulk Ops=2;"
                          "Jet OLEDB:Global Bulk Transactions=1;"
                          "Extended Properties=;"
                          "Jet OLEDB:System database=;"
                          "Jet OLEDB:Registry Path=;"
                          "Jet OLEDB:Database Password=;"
                          "Jet OLEDB:New Database Password=;"
                          "Jet OLEDB:Create System Database=False;"
                          "Jet OLEDB:Encrypt Database=False;"
                          "Jet OLEDB:Don't Copy Locale on Compact=False;"
                          "Jet OLEDB:Compact Without Replica Repair=False;"
                          "Jet OLEDB:SFP=False");
}

inline QString fullListing()
{
    return QStringLiteral("select * from abcd");
}

} // namespace CodeDatabase
