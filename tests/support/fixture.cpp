#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace Fixture {

namespace {

sqlite3 *openFile(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        qFatal("cannot open %s: %s", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void execOn(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        qFatal("%s: %s", qPrintable(sql), qPrintable(text));
    }
}

void bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid()) {
        sqlite3_bind_null(statement, index);
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        sqlite3_bind_int64(statement, index, value.toLongLong());
    } else if (value.typeId() == QMetaType::Double) {
        sqlite3_bind_double(statement, index, value.toDouble());
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
}

} // namespace

TemporaryCurrentDirectory::TemporaryCurrentDirectory()
    : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TemporaryCurrentDirectory::~TemporaryCurrentDirectory()
{
    QDir::setCurrent(m_previous);
}

QString codeSchema()
{
    QFile file(QStringLiteral(QUORVALE_SCHEMA_FILE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the schema");
    return QString::fromUtf8(file.readAll());
}

void makeCodeDatabase(const QString &path, const QList<QVariantList> &rows, const QString &schema)
{
    QFile::remove(path);
    sqlite3 *db = openFile(path);
    execOn(db, schema);
    execOn(db, QStringLiteral("BEGIN"));
    QStringList columns;
    sqlite3_stmt *all = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM abcd", -1, &all, nullptr);
    for (int c = 0; c < sqlite3_column_count(all); ++c)
        columns << QLatin1Char('"') + QString::fromUtf8(sqlite3_column_name(all, c)) + QLatin1Char('"');
    sqlite3_finalize(all);
    // Rows may leave out the last columns, which then stay NULL.
    for (const QVariantList &row : rows) {
        const QStringList marks(row.size(), QStringLiteral("?"));
        const QByteArray sql = QStringLiteral("INSERT INTO abcd (%1) VALUES (%2)")
                                   .arg(columns.mid(0, row.size()).join(','), marks.join(','))
                                   .toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql.constData(), sqlite3_errmsg(db));
        for (int i = 0; i < row.size(); ++i)
            bind(statement, i + 1, row[i]);
        if (sqlite3_step(statement) != SQLITE_DONE)
            qFatal("%s: %s", sql.constData(), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    execOn(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

void exec(const QString &path, const QString &sql)
{
    sqlite3 *db = openFile(path);
    execOn(db, sql);
    sqlite3_close(db);
}

QList<QVariantList> select(const QString &path, const QString &sql)
{
    sqlite3 *db = openFile(path);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    QList<QVariantList> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_NULL: row << QVariant(); break;
            case SQLITE_INTEGER: row << qlonglong(sqlite3_column_int64(statement, c)); break;
            case SQLITE_FLOAT: row << sqlite3_column_double(statement, c); break;
            default:
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
            }
        }
        rows << row;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

OtherConnection::OtherConnection(const QString &path)
    : m_db(openFile(path))
{
}

OtherConnection::~OtherConnection()
{
    sqlite3_close(m_db);
}

void OtherConnection::exec(const QString &sql)
{
    execOn(m_db, sql);
}

} // namespace Fixture
