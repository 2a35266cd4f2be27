#pragma once

#include "synthetic.h"

#include <QString>

// The same rows on a PostgreSQL server the benchmark starts (a cluster of its
// own on a Unix socket): the full listing and the lookups through the data
// layer, against libpq alone on the same statement and values. A machine
// without the server's programs skips these figures with a note.
bool benchServer(const QString &file, const CodeRow &probe, int runs);
