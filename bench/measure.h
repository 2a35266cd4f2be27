#pragma once

#include <QString>

#include <chrono>
#include <string>
#include <vector>

struct sqlite3;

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

// A connection the way the data layer opens one, without its checks.
sqlite3 *openEngine(const QString &path);
