/*
 * Renames through the standard library's overload that reports an error code instead of throwing,
 * and returns that code's message.
 */
#include "replacefile.h"

#include <QFile>

#include <filesystem>
#include <system_error>

QString replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}
