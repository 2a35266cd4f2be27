#pragma once

#include <QString>

// Which code table quorvale-find reads, and how to say so.
struct TableChoice
{
    QString connectionString;
    QString description; // for standard error: which table, and where
};

namespace TableChoices {

// A database file, read-only.
TableChoice file(const QString &path);
// A table on a PostgreSQL server.
TableChoice server(const QString &uri);
// The table that the program opens when started from the menu: the server
// that the settings name, else the user's own copy in the data folder (the
// launcher's), else the installed default database.
TableChoice startedFromMenu();

} // namespace TableChoices
