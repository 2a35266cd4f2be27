#pragma once

#include "error.h"
#include "sqlite/sqlite.h"

#include <QString>

// How the merge words what went wrong, for the user who reads it on standard error:
// the file by its part in the merge (你的数据库, 基准副本, 默认数据库, 备份 ...), its
// path, and the cause.
namespace CodeDb::Merging {

inline Error failure(const QString &what, const QString &path, const QString &cause,
                     Error::Reason reason = Error::Failed)
{
    return Error::failure(reason, QStringLiteral("%1 %2：%3").arg(what, path, cause));
}

// A failure of the engine, in the program's words for its cause.
inline Error failure(const QString &what, const QString &path, sqlite3 *db, int code)
{
    const Error cause = Sqlite::failure(db, code);
    return failure(what, path, cause.message(), cause.reason());
}

} // namespace CodeDb::Merging
