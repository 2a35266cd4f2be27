#pragma once

// Reading and rewriting the text of a statement, without an engine.

#include <QString>
#include <QStringList>

// What the dataset reads from a statement's text before the engine sees it.
namespace StatementText {

// A name as an identifier in a statement, as both engines take it: in double
// quotes, inner ones doubled.
QString quotedName(const QString &identifier);

// The names of the statement's named parameters (:name), each once, in order.
QStringList parameterNames(const QString &sql);
// The statement with each named parameter written as its number in that
// order ($1, $2, ...), as servers that number their parameters take it.
QString withNumberedParameters(const QString &sql);

// Whether every row of the statement stands for one row of a table: a plain
// select, without grouping, set operations, windows or common table
// expressions. Only such results can be written back through.
bool selectsTableRows(const QString &sql);

// Whether the select's FROM names a single source: no join, no list of
// several tables.
bool readsOneSource(const QString &sql);

// The select with one more column in front of the others.
QString withLeadingColumn(const QString &sql, const QString &column);

} // namespace StatementText
