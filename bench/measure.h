#pragma once

#include "lookup.h"
#include "sqlite/sqlite.h"
#include "synthetic.h"

#include <QString>

#include <chrono>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

double msSince(BenchClock::time_point start);
double median(std::vector<double> values);

// A line of /proc/self/status such as VmRSS or VmHWM, in kB; -1 when absent.
long statusKb(const char *key);

// What the engine alone costs for a result: prepares the statement, binds the
// value to its one parameter when there is one, steps through the rows and
// copies every value out into a string. The strings are reused from row to
// row, so that what is timed is the engine and the copy, not the allocator.
// Returns the row count; the first row's values are left in firstRow.
int engineFloor(sqlite3 *db, const QString &sql, const QString *value,
                std::vector<std::string> *firstRow);

// A connection the way the data layer opens one, without its checks, with
// the functions its statements use.
Sqlite::Database openEngine(const QString &path);

class TADOQuery;

// The lookups timed at each size, each with its target: a lookup of a few
// rows costs what preparing and stepping its statement costs the engine, a
// little more, and never more than a moment; one of many rows, what the rows
// cost.
struct Lookup
{
    const char *label;
    TLookupField field;
    TMatchMode match;
    double ratio;    // the most the layer may take, as a multiple of the floor
    double withinMs; // and in any case, for a lookup of a few rows; 0: no such bound
};
extern const Lookup lookups[8];

// The text a lookup asks for: the probe row's value, or a fragment of one or
// two characters of it, as people type them.
QString lookupText(const CodeRow &probe, TLookupField field, TMatchMode match);

// Whether the query's first row shows the values the floor copied out.
bool sameRow(const TADOQuery &query, const std::vector<std::string> &row);

QString withSeparators(long long n);
const char *verdict(bool met);
void printTableHeader();
void printTableLine(const char *step, int rows, double layerMs, double floorMs,
                    const QByteArray &target, bool met, const QString &value = QString());
// The target of a lookup, as the table prints it, and whether it was met.
QByteArray lookupTarget(const Lookup &lookup, const char *floor);
bool lookupMet(const Lookup &lookup, double layerMs, double floorMs);
