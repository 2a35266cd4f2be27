#pragma once

#include "error.h"

#include <QList>
#include <QPair>
#include <QString>

class TADOConnection;
class TADOQuery;

enum TLookupField { lfAreaName, lfProvince, lfPostalCode, lfAreaCode };
enum TMatchMode { mmExact, mmContains };
enum TLookupKind { lkFullListing, lkCriterion, lkRow };

// One lookup to run. Field, Match and Text count only for lkCriterion; the
// text is used exactly as given. Row counts only for lkRow.
struct TLookupRequest
{
    TLookupKind Kind = lkFullListing;
    TLookupField Field = lfAreaName;
    TMatchMode Match = mmExact;
    QString Text;
    QList<QPair<QString, QString>> Row; // column and value, each matched exactly
};

// A criterion lookup: the rows whose field matches the text.
TLookupRequest lookupRequest(TLookupField field, TMatchMode match, const QString &text);
// One row: those whose columns show exactly these values (several only when
// the table holds the same row twice).
TLookupRequest rowRequest(const QList<QPair<QString, QString>> &columnValues);

QString lookupColumn(TLookupField field);

// The statement of a request, in the language of the connection's engine.
// The text never becomes part of it: it is the value of the one parameter,
// :value.
QString lookupStatement(TADOConnection &connection, const TLookupRequest &request);
QString lookupValue(const TLookupRequest &request);

// Why the request's text cannot be looked up through the connection, or no
// error: a text with U+0000 in it, or a 模糊查询 text longer than the file's
// engine takes as a pattern.
Error lookupTextError(const TADOConnection &connection, const TLookupRequest &request);

// Closes the query, gives it the request's statement and value, and opens it
// again: the rows are read afresh every time. A text that lookupTextError()
// refuses leaves the query as it was; any other failure leaves it closed with
// the new statement in place.
Error RunLookup(TADOQuery &query, const TLookupRequest &request);
