#pragma once

#include "synthetic.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

// What the layer is timed against on one source of rows: the same statement
// and value read without the layer. Each returns the row count and leaves the
// first row's values in firstRow.
struct Floor
{
    const char *name;    // as the targets in the table name it
    double listingRatio; // the most the listing may take, as a multiple of the floor
    // Connects anew, as the layer does for its listing, and reads the statement.
    std::function<int(const QString &sql, std::vector<std::string> *firstRow)> listing;
    // Reads on a connection kept open from one lookup to the next.
    std::function<int(const QString &sql, const QString &value, std::vector<std::string> *firstRow)>
        lookup;
};

// The full listing, opened anew each round through the connection string,
// and the floor's; prints the table's line. The layer's median goes to
// *layerMs. False when the two disagree on the rows.
bool benchListing(const QString &connectionString, const Floor &floor, int runs,
                  double *layerMs = nullptr);

// Each lookup of the table, for values of the probe row, and the floor's.
bool benchLookups(const QString &connectionString, const Floor &floor, const CodeRow &probe,
                  int runs);
