#include "codedatabase.h"

#include <QSettings>

namespace CodeDatabase {

QString connectionString()
{
    const QString server = serverSetting();
    return server.isEmpty() ? fileConnectionString() : serverConnectionString(server);
}

QString serverSetting()
{
    // The native format is INI text here, in quorvale.conf (the INI format
    // proper would look for quorvale.ini).
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("quorvale"), QStringLiteral("quorvale"));
    return settings.value(QStringLiteral("database/connection")).toString().trimmed();
}

// In double quotes: a URI may hold semicolons.
QString serverConnectionString(const QString &uri)
{
    return QStringLiteral("Provider=PostgreSQL;Data Source=\"%1\"").arg(uri);
}

QString fileConnectionString()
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

} // namespace CodeDatabase
