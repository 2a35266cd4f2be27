/*
 * Times the data layer against a Floor on the same statements and prints a table line for each
 * comparison. Both functions run one round more than asked and take medians of the rest. What they
 * return tells whether the two sides found the same rows; a missed speed target shows in the table
 * and leaves the result alone.
 */
#include "versus.h"

#include "codedatabase.h"
#include "fixture.h"
#include "lookup.h"
#include "measure.h"
#include "query.h"

#include <cstdio>

// Each round runs the layer and then the floor, so that both see the same
// state of the caches; the first round only warms them.
bool benchListing(const QString &connectionString, const Floor &floor, int runs, double *layerMs)
{
    bool agree = true;
    std::vector<double> layer, floorMs;
    int layerRows = 0, floorRows = 0;
    // With runs at 5 this makes six rounds and five timings on each side.
    for (int run = 0; run <= runs; ++run) {
        // Made anew in each round and before the clock starts, so the timing covers open() but not
        // the setting up or taking down of the objects.
        Fixture::DataSet dataSet(Fixture::ConnectionString{connectionString});
        const BenchClock::time_point start = BenchClock::now();
        if (Error error = dataSet.open(CodeDatabase::fullListing()))
            qFatal("%s", qPrintable(error.message()));
        if (run > 0)
            layer.push_back(msSince(start));
        layerRows = dataSet.query.recordCount();

        std::vector<std::string> firstRow;
        const BenchClock::time_point floorStart = BenchClock::now();
        floorRows = floor.listing(CodeDatabase::fullListing(), &firstRow);
        if (run > 0)
            floorMs.push_back(msSince(floorStart));

        // Values are compared once, in the untimed round, and for the first row alone. Two empty
        // results pass, as their counts are equal.
        if (run == 0 && layerRows > 0 && floorRows > 0)
            agree = sameRow(dataSet.query, firstRow);
    }
    agree = agree && layerRows == floorRows;
    if (layerMs)
        *layerMs = median(layer);
    // At a ratio of 1.5 and a floor median of 10 ms, the layer meets the target up to 15 ms.
    printTableLine("open + full listing", layerRows, median(layer), median(floorMs),
                   QByteArray("<=") + QByteArray::number(floor.listingRatio) + "x " + floor.name,
                   median(layer) <= floor.listingRatio * median(floorMs));
    if (!agree)
        std::printf("  the layer's rows differ from the %s's (%d against %d)\n", floor.name,
                    layerRows, floorRows);
    return agree;
}

bool benchLookups(const QString &connectionString, const Floor &floor, const CodeRow &probe,
                  int runs)
{
    bool agree = true;
    // One connection serves all the lookups and is opened before any clock starts, to match the
    // connection the floor keeps.
    Fixture::DataSet dataSet(Fixture::ConnectionString{connectionString});
    if (Error error = dataSet.connection.Open())
        qFatal("%s", qPrintable(error.message()));

    for (const Lookup &lookup : lookups) {
        const TLookupRequest request = lookupRequest(lookup.field, lookup.match,
                                                     lookupText(probe, lookup.field, lookup.match));
        // The floor gets the statement and value worked out from the very request RunLookup is
        // given, so both sides ask the same question. Working them out stays outside the timing.
        const QString sql = lookupStatement(dataSet.connection, request);
        const QString value = lookupValue(request);

        std::vector<double> layer, floorMs;
        int layerRows = 0, floorRows = 0;
        for (int run = 0; run <= runs; ++run) {
            // The previous result is let go outside the timing, as it is for the floor.
            dataSet.query.Close();
            const BenchClock::time_point start = BenchClock::now();
            if (Error error = RunLookup(dataSet.query, request))
                qFatal("%s", qPrintable(error.message()));
            if (run > 0)
                layer.push_back(msSince(start));
            layerRows = dataSet.query.recordCount();

            std::vector<std::string> firstRow;
            const BenchClock::time_point floorStart = BenchClock::now();
            floorRows = floor.lookup(sql, value, &firstRow);
            if (run > 0)
                floorMs.push_back(msSince(floorStart));
        }
        printTableLine(lookup.label, layerRows, median(layer), median(floorMs),
                       lookupTarget(lookup, floor.name),
                       lookupMet(lookup, median(layer), median(floorMs)), request.Text);
        // Finding nothing counts as a failure even when both sides agree: the values come from a
        // row of the table, so an empty result would time a lookup that missed.
        if (layerRows != floorRows || layerRows == 0) {
            std::printf("  the layer found %d rows, the %s %d\n", layerRows, floor.name, floorRows);
            agree = false;
        }
    }
    return agree;
}
