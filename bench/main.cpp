// Times the data layer against the engine alone on code databases of a few
// thousand, 100,000 and 1,000,000 rows, and prints the figures as a table.
// Nothing here passes or fails on speed: a target missed is printed, not
// enforced. The program fails only when the layer and the engine disagree on
// what a statement returns.
//
//   quorvale_bench           all sizes; under a minute on two idle cores
//   quorvale_bench --quick   the two small sizes, a few seconds
//   quorvale_bench --recognition   the recognition figures alone
//
// With the default database built, it also times quorvale-find over a mixed
// list of 100,000 texts (5,000 with --quick) against as many exact lookups.
// The program's start is timed by quorvale_startup, beside a bare Qt window's
// (quorvale_barewindow) with the same font.

#include "measure.h"
#include "recognition.h"
#include "server.h"
#include "synthetic.h"
#include "versus.h"

#include "codedatabase.h"
#include "connection.h"
#include "query.h"
#include "sqlite/sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

const int tableSizes[] = {5000, 100000, 1000000};
constexpr int quickSizes = 2;
constexpr int listingRuns = 5;
constexpr int lookupRuns = 7;
constexpr int startupRuns = 5;
constexpr int bareWindowRuns = 11; // each, in turn
// The size whose rows go to a server as well: a load of a million rows would
// take longer than all the rest.
constexpr int serverSize = 100000;

constexpr double listingRatio = 1.1;
constexpr double beyondTextBytes = 100;
constexpr double startupMs = 400;
constexpr double startupRatio = 2.0; // to the listing alone
constexpr double bareWindowRatio = 1.2;

// The SQLite C API alone, on a connection opened the way the layer opens one.
// The lookups' connection opens at the first lookup, so that the listing's
// rounds find the file as the program does at start, with nobody else on it.
Floor engineAlone(const QString &path)
{
    auto engine = std::make_shared<Sqlite::Database>();
    Floor floor;
    floor.name = "floor";
    floor.listingRatio = listingRatio;
    floor.listing = [path](const QString &sql, std::vector<std::string> *firstRow) {
        const Sqlite::Database own = openEngine(path);
        return engineFloor(own.get(), sql, nullptr, firstRow);
    };
    floor.lookup = [engine, path](const QString &sql, const QString &value,
                                  std::vector<std::string> *firstRow) {
        if (!engine->get())
            *engine = openEngine(path);
        return engineFloor(engine->get(), sql, &value, firstRow);
    };
    return floor;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM"))
        && environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Runs the program (this one by default) with the arguments and returns what
// it printed, or an empty list when it failed.
QStringList runChild(const QStringList &arguments, const QString &workingDirectory = QString(),
                     const QString &program = QCoreApplication::applicationFilePath())
{
    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.setWorkingDirectory(workingDirectory);
    child.start(program, arguments);
    // Qt's notes on a headless platform would break up the table; they are
    // shown only when the child fails.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        std::fprintf(stderr, "%s", child.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(child.readAllStandardOutput())
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString qpaPlatform()
{
    return childEnvironment().value(QStringLiteral("QT_QPA_PLATFORM"),
                                    QStringLiteral("the desktop's"));
}

// The figures of one start, as quorvale_startup and quorvale_barewindow print
// them: from before the process is started to QApplication made, the window
// made, show() returned, the first paint done; then the peak resident kB;
// then, from quorvale_startup, the end of each step of the main window's
// construction, in the order the window takes them.
struct Start
{
    std::vector<double> application, form, shown, painted, peak;
    QStringList stepNames;
    std::vector<std::vector<double>> steps;

    bool run(const QString &program, QStringList arguments, const QString &folder = QString())
    {
        const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      BenchClock::now().time_since_epoch())
                                      .count();
        arguments << QString::number(startNs);
        const QStringList figures = runChild(arguments, folder, program);
        if (figures.size() < 5) {
            std::printf("  the start-up process %s failed\n", qPrintable(program));
            return false;
        }
        application.push_back(figures[0].toDouble());
        form.push_back(figures[1].toDouble());
        shown.push_back(figures[2].toDouble());
        painted.push_back(figures[3].toDouble());
        peak.push_back(figures[4].toDouble());
        for (int i = 5; i < figures.size(); ++i) {
            const QString name = figures[i].section(QLatin1Char(':'), 0, 0).trimmed();
            if (name.isEmpty())
                continue;
            if (!stepNames.contains(name)) {
                stepNames << name;
                steps.emplace_back();
            }
            steps[std::size_t(stepNames.indexOf(name))].push_back(
                figures[i].section(QLatin1Char(':'), 1).toDouble());
        }
        return true;
    }

    // The median of when each step ended, in the order of the steps.
    std::vector<double> stepEnds() const
    {
        std::vector<double> ends;
        for (const std::vector<double> &step : steps)
            ends.push_back(median(step));
        return ends;
    }
};

// What each step of the start takes, the program's beside the bare window's
// where both take it. The program may spend on its own steps what the target
// leaves above the bare window's start, and no more.
void printStartSteps(const Start &program, const Start &bare)
{
    const double allowance = (bareWindowRatio - 1) * median(bare.painted);
    std::printf("  steps, in ms (the program may add %.1f ms to the bare window in all):\n",
                allowance);
    std::printf("  %-44s %9s %9s\n", "step", "program", "bare");
    const auto line = [](const char *step, double programMs, double bareMs) {
        if (bareMs < 0)
            std::printf("  %-44s %9.2f %9s\n", step, programMs, "-");
        else
            std::printf("  %-44s %9.2f %9.2f\n", step, programMs, bareMs);
    };
    line("process start to QApplication", median(program.application), median(bare.application));
    static const QMap<QString, const char *> labels = {
        {QStringLiteral("frame"), "window frame: title, icon, font, size"},
        {QStringLiteral("label"), "prompt label"},
        {QStringLiteral("searchbox"), "search box (the first text: fonts set up)"},
        {QStringLiteral("glyphs"), "Query and Exit buttons: glyphs, icon theme"},
        {QStringLiteral("choices"), "field choices, check box, Help, notice"},
        {QStringLiteral("views"), "province tree and grid made"},
        {QStringLiteral("tree"), "the tree's provinces"},
        {QStringLiteral("names"), "accessible names, tab order, events, keys"},
        {QStringLiteral("connection"), "connection to the database"},
        {QStringLiteral("listing"), "first listing into the grid"},
    };
    double previous = median(program.application);
    const std::vector<double> ends = program.stepEnds();
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const QString &name = program.stepNames.at(int(i));
        line(labels.value(name, qPrintable(name)), ends[i] - previous, -1);
        previous = ends[i];
    }
    line("the rest of the window (About window too)", median(program.form) - previous,
         median(bare.form) - median(bare.application));
    line("show()", median(program.shown) - median(program.form),
         median(bare.shown) - median(bare.form));
    line("first paint", median(program.painted) - median(program.shown),
         median(bare.painted) - median(bare.shown));
    std::printf("  %-44s %9.2f    target <=%.1f ms   %s\n", "added to the bare window",
                median(program.painted) - median(bare.painted), allowance,
                verdict(median(program.painted) - median(bare.painted) <= allowance));
}

// From before the process is started to the end of the main window's first
// paint, with the database of `rows` rows as winsys.dll.
bool benchStartup(const QString &folder, int rows, int runs, double listingMs)
{
    std::printf("\n== start-up with a %s-row winsys.dll (median of %d runs, Qt platform %s) ==\n",
                qPrintable(withSeparators(rows)), runs, qPrintable(qpaPlatform()));
    Start start;
    for (int run = 0; run < runs; ++run) {
        if (!start.run(QStringLiteral(QUORVALE_STARTUP_PATH), {folder}, folder))
            return false;
    }
    const std::vector<double> &painted = start.painted;
    std::printf("%-34s %8.1f ms   target <=%.0f ms   %s\n", "process start to window painted",
                median(painted), startupMs, verdict(median(painted) <= startupMs));
    // Below the largest size the toolkit's own start, not the rows, is most of it.
    const bool judged = rows >= std::end(tableSizes)[-1];
    std::printf("%-34s %8.2fx     target <=2x       %s   (the listing alone: %.1f ms)\n",
                "  to the listing alone", median(painted) / listingMs,
                judged ? verdict(median(painted) <= startupRatio * listingMs) : "n/a", listingMs);
    std::printf("  reached: QApplication %.1f ms, TForm1 built (listing open) %.1f ms, show() %.1f "
                "ms, painted %.1f ms\n",
                median(start.application), median(start.form), median(start.shown),
                median(painted));
    std::printf("%-34s %8.1f MB\n", "peak resident memory (VmHWM)", median(start.peak) / 1024);
    return true;
}

// The program's start beside a bare Qt window's with the same font, in turn,
// on a small winsys.dll: what the program adds to what any Qt window costs,
// its libraries first among it.
bool benchAgainstBareWindow(const QString &folder, int runs)
{
    std::printf("\n== start-up against a bare Qt window with the same font (median of %d runs "
                "each, in turn, Qt platform %s) ==\n",
                runs, qPrintable(qpaPlatform()));
    Start program, bare;
    for (int run = 0; run < runs; ++run) {
        if (!program.run(QStringLiteral(QUORVALE_STARTUP_PATH), {folder}, folder)
            || !bare.run(QStringLiteral(QUORVALE_BAREWINDOW_PATH), {}))
            return false;
    }
    const double ratio = median(program.painted) / median(bare.painted);
    std::printf("%-34s %8.1f ms\n", "bare window painted", median(bare.painted));
    std::printf("%-34s %8.1f ms\n", "program's window painted", median(program.painted));
    std::printf("%-34s %8.2fx     target <=%.1fx     %s\n", "  to the bare window", ratio,
                bareWindowRatio, verdict(ratio <= bareWindowRatio));
    printStartSteps(program, bare);
    return true;
}

// Measured in a process of its own, so that nothing the other measurements
// left on the heap hides or inflates what the listing takes.
bool benchMemory(const QString &path, int rows)
{
    std::printf("\n== memory with the %s-row listing open (a process of its own) ==\n",
                qPrintable(withSeparators(rows)));
    const QStringList figures = runChild({QStringLiteral("--listing-memory"), path});
    if (figures.size() != 6) {
        std::printf("  the measuring process failed\n");
        return false;
    }
    const double count = figures[0].toDouble();
    const double held = figures[1].toDouble() / count;
    const double text = figures[2].toDouble() / count;
    const double growth = (figures[4].toDouble() - figures[3].toDouble()) * 1024 / count;
    std::printf("%-34s %8.1f bytes/row\n", "rows' own text (UTF-8)", text);
    std::printf("%-34s %8.1f bytes/row   %6.1f beyond the text   target <=100  %s\n",
                "held by the rows (bytesHeld)", held, held - text,
                verdict(held - text <= beyondTextBytes));
    std::printf("%-34s %8.1f bytes/row   %6.1f beyond the text   target <=100  %s\n",
                "resident growth on open", growth, growth - text,
                verdict(growth - text <= beyondTextBytes));
    std::printf("%-34s %8.1f MB\n", "peak resident memory (VmHWM)", figures[5].toDouble() / 1024);
    return true;
}

// The child side of benchMemory: opens the listing and prints the row count,
// bytes held, the rows' text bytes, resident kB before and after, and peak kB.
int listingMemory(const QString &path)
{
    TADOConnection connection;
    connection.setConnectionString(QStringLiteral("Data Source=") + path);
    if (Error error = connection.Open())
        qFatal("%s", qPrintable(error.message()));
    TADOQuery query;
    query.setConnection(&connection);
    query.setSQL({CodeDatabase::fullListing()});
    const long before = statusKb("VmRSS");
    if (Error error = query.Open())
        qFatal("%s", qPrintable(error.message()));
    const long after = statusKb("VmRSS");
    const long peak = statusKb("VmHWM");

    QStringList lengths;
    for (int c = 0; c < query.fieldCount(); ++c)
        lengths
            << QStringLiteral("coalesce(length(cast(\"%1\" AS BLOB)), 0)").arg(query.field(c).name);
    const QString sql
        = QStringLiteral("SELECT sum(%1) FROM abcd").arg(lengths.join(QLatin1String(" + ")));
    std::vector<std::string> sum;
    engineFloor(openEngine(path).get(), sql, nullptr, &sum);

    std::printf("%d %zu %s %ld %ld %ld\n", query.recordCount(), query.bytesHeld(),
                sum.at(0).c_str(), before, after, peak);
    return 0;
}

// What the sizes leave for the measurements after them.
struct Sizes
{
    QString smallest, largest;
    int largestRows = 0;
    double largestListingMs = 0;
    QString serverFile;
    CodeRow serverProbe;
};

// Makes a database of each size and times its listing and lookups.
bool benchSizes(const QTemporaryDir &scratch, int sizes, bool quick, Sizes *measured)
{
    bool agree = true;
    for (int s = 0; s < sizes; ++s) {
        const int rows = tableSizes[s];
        const QString folder = scratch.filePath(QString::number(rows));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/winsys.dll");
        QElapsedTimer made;
        made.start();
        const CodeRow probe = makeSyntheticDatabase(path, rows);
        std::printf("\n== %s rows (database made in %.1f s; median of %d runs, lookups %d) ==\n",
                    qPrintable(withSeparators(rows)), made.elapsed() / 1000.0, listingRuns,
                    lookupRuns);
        std::fflush(stdout);
        printTableHeader();
        const QString connectionString = QStringLiteral("Data Source=") + path;
        const Floor floor = engineAlone(path);
        agree = benchListing(connectionString, floor, listingRuns, &measured->largestListingMs)
            && agree;
        agree = benchLookups(connectionString, floor, probe, lookupRuns) && agree;
        std::fflush(stdout);
        if (measured->smallest.isEmpty())
            measured->smallest = path;
        measured->largest = path;
        measured->largestRows = rows;
        if (rows == serverSize || (quick && s == sizes - 1 && rows < serverSize)) {
            measured->serverFile = path;
            measured->serverProbe = probe;
        }
    }
    return agree;
}

int usage()
{
    std::fprintf(stderr, "usage: quorvale_bench [--quick | --recognition]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--listing-memory") == 0)
        return listingMemory(QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool quick = arguments == QStringList{QStringLiteral("--quick")};
    const bool recognitionOnly = arguments == QStringList{QStringLiteral("--recognition")};
    if (!arguments.isEmpty() && !quick && !recognitionOnly)
        return usage();
#ifdef CODEDB_FILE
    if (recognitionOnly) {
        return benchRecognition(QStringLiteral(QUORVALE_FIND_PATH), QStringLiteral(CODEDB_FILE),
                                100000)
            ? 0
            : 1;
    }
#endif

    QTemporaryDir scratch;
    if (!scratch.isValid())
        qFatal("cannot make a temporary folder");

    const int sizes = quick ? quickSizes : int(std::size(tableSizes));
    std::printf(
        "quorvale_bench%s: %ld cores, SQLite %s, Qt %s; median of the runs shown per size\n",
        quick ? " --quick" : "", sysconf(_SC_NPROCESSORS_ONLN), sqlite3_libversion(), qVersion());
    std::printf("layer: TADOConnection + TADOQuery::Open, lookups through RunLookup\n"
                "floor: the SQLite C API alone on the same statement and value, every value copied "
                "into a std::string\n");

    Sizes measured;
    bool agree = benchSizes(scratch, sizes, quick, &measured);
    agree = benchMemory(measured.largest, measured.largestRows) && agree;
    std::fflush(stdout);
    agree = benchStartup(QFileInfo(measured.largest).path(), measured.largestRows, startupRuns,
                         measured.largestListingMs)
        && agree;
    std::fflush(stdout);
    agree = benchAgainstBareWindow(QFileInfo(measured.smallest).path(), bareWindowRuns) && agree;
    std::fflush(stdout);
    agree = benchServer(measured.serverFile, measured.serverProbe, lookupRuns) && agree;
#ifdef CODEDB_FILE
    std::fflush(stdout);
    agree = benchRecognition(QStringLiteral(QUORVALE_FIND_PATH), QStringLiteral(CODEDB_FILE),
                             quick ? 5000 : 100000)
        && agree;
#endif
    std::printf("\n%-34s %8.1f MB\n", "this process's peak resident memory",
                statusKb("VmHWM") / 1024.0);
    return agree ? 0 : 1;
}
