#pragma once

#include <QString>

// Where the code table lives and how it is opened: the file winsys.dll in the
// current directory, shared with other copies of the program, read-write; or,
// where the settings name one, a PostgreSQL server that an office shares.
namespace CodeDatabase {

// The connection string for the code table: the server's, when the setting
// "connection" of group "database" in quorvale.conf (read through QSettings,
// the user's file first, then the machine's) holds a URI, else the file's.
QString connectionString();

// The server's URI that the settings name, empty when they name none.
QString serverSetting();

// The connection string of a table on a PostgreSQL server, named by its URI.
QString serverConnectionString(const QString &uri);

// The file's connection settings in full, as the window defines them; the
// engine reads Provider, Data Source, Mode and the passwords (which must be
// empty), and passes over the rest.
QString fileConnectionString();

inline QString fullListing()
{
    return QStringLiteral("select * from abcd");
}

} // namespace CodeDatabase
