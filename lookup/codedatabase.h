#pragma once

#include <QString>
#include <QStringList>

// Where the code table lives and how it is opened: the file winsys.dll in the
// current directory, shared with other copies of the program, read-write; or,
// where the settings name one, a PostgreSQL server that an office shares.
namespace CodeDatabase {

// The settings files that may name the server, in the order in which the
// first one holding the setting decides: the user's ($XDG_CONFIG_HOME; on
// Windows %LOCALAPPDATA%), then the machine's ($XDG_CONFIG_DIRS, then
// /etc/xdg; on Windows %PROGRAMDATA%, then the program's folder and Qt's
// prefix, the installed folder), each as quorvale/quorvale.conf before
// quorvale.conf; the same files, in the same order, as QSettings reads for
// the organisation and application "quorvale".
QStringList settingsFiles();

// The connection string for the code table: the server's, when the setting
// "connection" of group [database] holds a URI (or libpq's key=value text),
// else the file's. The value is taken as written, commas, semicolons and
// all; enclosing double quotes are dropped. A setting that cannot be read
// or used never falls back to the file, where a desk's changes would never
// reach the office: the connection string then fails at Open with a message
// that names the file, the setting and the cause.
QString connectionString();

// The server's URI as the settings name it; empty when they name none, or
// when the setting cannot be read (connectionString() then says why).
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
