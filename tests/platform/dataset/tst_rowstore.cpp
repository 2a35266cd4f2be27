/*
 * Fills a RowStore by two routes and checks that both give back the same cells, keys and order.
 * One route reserves room in the arena and writes the encoded cells straight into it, which
 * appends a row; the other builds a record cell by cell and then puts it at a chosen position. The
 * small cell makers at the top supply the input for both, and they only borrow their text and blob
 * bytes, so those bytes have to live until the store has taken the row. The tests mix the routes
 * within one store, so that a row placed by one has neighbours placed by the other.
 */
#include "rowstore.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

// The packed store that holds every row of a result: what goes in comes back
// cell by cell, whatever its kind and length, however the arena grew.
class TestRowStore : public QObject
{
    Q_OBJECT

private slots:
    void everyKindComesBack();
    void longValues_data();
    void longValues();
    void growthAcrossChunksKeepsEveryRow();
    void insertReplaceAndRemoveKeepTheOthers();
    void clearStartsAfresh();
};

namespace {

// A default-made Cell is the null one: everyKindComesBack() reads it back as Cell::Null although
// no type is set here.
Cell nullCell()
{
    return Cell();
}

Cell integerCell(std::int64_t value)
{
    Cell cell;
    cell.type = Cell::Integer;
    cell.integer = value;
    return cell;
}

Cell floatCell(double value)
{
    Cell cell;
    cell.type = Cell::Float;
    cell.real = value;
    return cell;
}

// Only the pointer and the length are kept, no bytes are copied. The length is passed in rather
// than measured, so zero bytes inside a blob count like the others.
Cell bytesCell(Cell::Type type, const char *data, std::size_t size)
{
    Cell cell;
    cell.type = type;
    cell.data = data;
    cell.size = size;
    return cell;
}

// The cell refers to the text's bytes, which must outlive it.
Cell textCell(const QByteArray &text)
{
    return bytesCell(Cell::Text, text.constData(), std::size_t(text.size()));
}

// The length is counted up to the first zero byte, so this overload suits plain text only. A
// literal lives as long as the program, so such a cell has no lifetime to watch.
Cell textCell(const char *literal)
{
    return bytesCell(Cell::Text, literal, std::strlen(literal));
}

// A row written the way a result's rows are: straight into the arena.
void appendWritten(RowStore &rows, std::int64_t key, const QList<Cell> &cells)
{
    // The room is asked for once, before any byte is written, because writeCell() gets only a bare
    // pointer and has no store through which it could grow. The sum of mostFor() is therefore an
    // upper bound for the whole row.
    std::size_t most = 0;
    for (const Cell &cell : cells)
        most += RowStore::mostFor(cell);
    char *out = rows.reserve(most);
    for (const Cell &cell : cells)
        out = RowStore::writeCell(out, cell);
    // After the last cell, out stands just past the bytes really written, which may be fewer than
    // were reserved. That end is what tells the store how long the record is.
    rows.appendReserved(out, key);
}

// The three-column row that most tests use: a name, a number and a null. It fits only a store made
// for three columns.
void appendWritten(RowStore &rows, std::int64_t key, const QByteArray &name, std::int64_t number)
{
    appendWritten(rows, key, {textCell(name), integerCell(number), nullCell()});
}

// A row built the way a saved or inserted row is: cell by cell, then placed.
void insertBuilt(RowStore &rows, int row, std::int64_t key, const QList<Cell> &cells)
{
    // beginRecord() has to come before the first addCell(), and the row gets its place and key
    // only at insertRecord(), once all its cells are there.
    rows.beginRecord();
    for (const Cell &cell : cells)
        rows.addCell(cell);
    rows.insertRecord(row, key);
}

} // namespace

void TestRowStore::everyKindComesBack()
{
    RowStore rows(6);
    // The size is given because the first byte is zero: measured as a C string, this blob would
    // have length 0 instead of 4.
    const QByteArray blob("\0\x01\xff\0", 4);
    insertBuilt(rows, 0, 42,
                {nullCell(), integerCell(std::numeric_limits<std::int64_t>::min()), floatCell(-0.5),
                 textCell("杭州"),
                 bytesCell(Cell::Blob, blob.constData(), std::size_t(blob.size())), textCell("")});
    // The second row goes in by the other route with the kinds in another order, so a cell read
    // with its neighbour's type or offset shows up.
    appendWritten(rows, -7,
                  {integerCell(std::numeric_limits<std::int64_t>::max()), floatCell(std::nan("")),
                   textCell("x"), nullCell(),
                   bytesCell(Cell::Blob, blob.constData(), std::size_t(blob.size())),
                   floatCell(1e308)});

    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(rows.key(0), std::int64_t(42));
    QCOMPARE(rows.key(1), std::int64_t(-7));

    QCOMPARE(rows.cell(0, 0).type, Cell::Null);
    QCOMPARE(rows.cell(0, 1).type, Cell::Integer);
    QCOMPARE(rows.cell(0, 1).integer, std::numeric_limits<std::int64_t>::min());
    QCOMPARE(rows.cell(0, 2).type, Cell::Float);
    QCOMPARE(rows.cell(0, 2).real, -0.5);
    QCOMPARE(rows.cell(0, 3).type, Cell::Text);
    QCOMPARE(rows.cell(0, 3).bytes(), QByteArray("杭州"));
    QCOMPARE(rows.cell(0, 4).type, Cell::Blob);
    QCOMPARE(rows.cell(0, 4).bytes(), blob);
    QCOMPARE(rows.cell(0, 5).type, Cell::Text);
    // Empty text stays text of size 0 and does not turn into a null, which is why type and size
    // are both checked.
    QCOMPARE(rows.cell(0, 5).size, std::size_t(0));

    QCOMPARE(rows.cell(1, 0).integer, std::numeric_limits<std::int64_t>::max());
    // A NaN is unequal even to itself, so comparing it with an expected value would not do.
    QVERIFY(std::isnan(rows.cell(1, 1).real));
    QCOMPARE(rows.cell(1, 2).bytes(), QByteArray("x"));
    QCOMPARE(rows.cell(1, 3).type, Cell::Null);
    QCOMPARE(rows.cell(1, 4).bytes(), blob);
    QCOMPARE(rows.cell(1, 5).real, 1e308);
}

void TestRowStore::longValues_data()
{
    QTest::addColumn<int>("size");
    // Lengths are stored seven bits to the byte: the edges of one, two and
    // three length bytes, and values beyond the first chunk and the largest.
    for (int size : {127, 128, 16383, 16384, 2097151, 2097152, 5 << 20})
        QTest::addRow("%d bytes", size) << size;
}

void TestRowStore::longValues()
{
    QFETCH(int, size);
    QByteArray value(size, 'a');
    // A digit every 997 bytes breaks up the run of letters: offset 0 gets '0', 997 gets '7', 1994
    // gets '4'. Bytes that are shifted or lost on the way then make the comparison fail, which a
    // value of equal letters would hide.
    for (int i = 0; i < size; i += 997)
        value[i] = char('0' + i % 10);

    RowStore rows(3);
    appendWritten(rows, 1, "before", 1);
    // The long text sits between two short integers, and the same bytes follow as a blob that
    // opens the next row. Whatever comes after a long value reads correctly only if its length was
    // stored and skipped exactly.
    insertBuilt(rows, 1, 2, {integerCell(5), textCell(value), integerCell(6)});
    appendWritten(rows, 3,
                  {bytesCell(Cell::Blob, value.constData(), std::size_t(size)), textCell("after"),
                   nullCell()});
    appendWritten(rows, 4, "last", 4);

    QCOMPARE(rows.cell(0, 0).bytes(), QByteArray("before"));
    QCOMPARE(rows.cell(1, 1).bytes(), value);
    QCOMPARE(rows.cell(1, 2).integer, std::int64_t(6)); // the cell after the long one
    QCOMPARE(rows.cell(2, 0).bytes(), value);
    QCOMPARE(rows.cell(2, 1).bytes(), QByteArray("after"));
    QCOMPARE(rows.cell(3, 0).bytes(), QByteArray("last"));
    QCOMPARE(rows.key(3), std::int64_t(4));
}

// Chunks grow from 64 KiB to 2 MiB; rows written before and after each new
// chunk keep their places.
void TestRowStore::growthAcrossChunksKeepsEveryRow()
{
    RowStore rows(3);
    const int count = 200000; // about 8 MB of records
    std::size_t previousHeld = 0;
    int growths = 0;
    for (int i = 0; i < count; ++i) {
        // Names differ in length from row to row, so records do not line up with chunk ends in a
        // regular way: row 7 holds "7" three times, "777". Keys are three times the row number, so
        // a key mistaken for a row number is noticed.
        appendWritten(rows, i * 3, QByteArray::number(i).repeated(1 + i % 5), i);
        // A rise in the bytes held marks new memory. The first row counts as one such rise, since
        // the comparison starts from 0.
        if (rows.bytesHeld() > previousHeld) {
            ++growths;
            previousHeld = rows.bytesHeld();
        }
    }
    QVERIFY(growths > 5);
    QCOMPARE(rows.rowCount(), count);
    for (int i = 0; i < count; ++i) {
        if (rows.cell(i, 0).bytes() != QByteArray::number(i).repeated(1 + i % 5)
            || rows.cell(i, 1).integer != i || rows.cell(i, 2).type != Cell::Null
            || rows.key(i) != i * 3)
            QFAIL(qPrintable(QStringLiteral("row %1 did not come back").arg(i)));
    }
}

void TestRowStore::insertReplaceAndRemoveKeepTheOthers()
{
    RowStore rows(3);
    for (int i = 0; i < 4; ++i)
        appendWritten(rows, i, "row" + QByteArray::number(i), i);

    // The rows go from row0, row1, row2, row3 to row0, new, row1, row2, row3. Row 3 is then row2,
    // which becomes "changed" with key 99, and removing row 0 leaves new, row1, changed, row3. The
    // new row has key 0 like row0, so keys need not be unique.
    insertBuilt(rows, 1, 0, {textCell("new"), nullCell(), nullCell()});
    rows.beginRecord();
    for (const Cell &cell : {textCell("changed"), integerCell(30), nullCell()})
        rows.addCell(cell);
    rows.replaceRecord(3, 99);
    rows.removeRow(0);

    QCOMPARE(rows.rowCount(), 4);
    const QList<QByteArray> names = {"new", "row1", "changed", "row3"};
    const QList<std::int64_t> keys = {0, 1, 99, 3};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rows.cell(i, 0).bytes(), names[i]);
        QCOMPARE(rows.key(i), keys[i]);
    }
    QCOMPARE(rows.cell(2, 1).integer, std::int64_t(30));
}

void TestRowStore::clearStartsAfresh()
{
    RowStore rows(3);
    for (int i = 0; i < 5000; ++i)
        appendWritten(rows, i, "some text", i);
    // Clearing also sets a new number of columns, here from three to one. The row inserted
    // afterwards has a single cell and has to be read by the new count.
    rows.clear(1);
    QCOMPARE(rows.rowCount(), 0);
    QCOMPARE(rows.columnCount(), 1);
    QCOMPARE(rows.bytesHeld(), std::size_t(0));
    insertBuilt(rows, 0, 8, {textCell("only")});
    QCOMPARE(rows.cell(0, 0).bytes(), QByteArray("only"));
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
