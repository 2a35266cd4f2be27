#pragma once

#include <QString>

// Lines per second of quorvale-find over a generated list of texts people
// hold (addresses, landline and mobile numbers, codes, traditional script,
// noise), beside as many plain exact lookups (RunLookup) on the same
// database. Prints its lines; false when quorvale-find fails or answers a
// line count other than the list's.
bool benchRecognition(const QString &findProgram, const QString &database, int lines);
