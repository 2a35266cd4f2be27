/*
 * Runs texts through a Recogniser and compares the label, the rows and the note of each answer
 * with expected ones. The default database is read once, in initTestCase(), and the recogniser
 * kept in m_real then serves the data-driven tests, which only read it. Answers are row numbers
 * counted from 0: place tests turn them into names with places(), number and code tests compare
 * them with rows asked for in SQL. Several place tests have data of their own but share one body,
 * shortNameAlone(). The last four tests each build a SmallTable and must call its update() before
 * they ask for a recogniser.
 */
#include "fixture.h"
#include "placenames.h"
#include "query.h"
#include "recogniser.h"
#include "tablerecogniser.h"

#include <QTest>

#include <memory>

using Row = QVariantList;

// The recogniser over the default database, where realistic names matter
// (the many 朝阳区 and 鼓楼区, streets named after cities, the geocoder's old
// names), and over small tables of its own where a table's edits or gaps show
// what goes wrong.
namespace {

// A table of the given rows in a folder of its own, the dataset on it as the
// program joins them, and the recogniser kept up with it.
struct SmallTable
{
    // The members are initialised before this body runs, so dataSet is constructed on the path
    // first and the file is written afterwards. Nothing may read the table until the constructor
    // has returned.
    explicit SmallTable(const QList<QVariantList> &rows) { Fixture::makeCodeDatabase(path, rows); }
    // Tests call this after every change they want seen. The Error reads as false when all went
    // well, hence the QVERIFY(!small.update()) throughout.
    Error update() { return table.update(dataSet.connection); }

    // Has to stay the first member: members are constructed from the top and destroyed from the
    // bottom, so the folder is current before the file is written and goes only after dataSet and
    // table are gone.
    Fixture::TemporaryCurrentDirectory dir;
    // A relative name, so the file falls in the current directory that dir has set.
    const QString path = QStringLiteral("winsys.dll");
    // Initialised from path, so it must be declared after it.
    Fixture::DataSet dataSet{path};
    TableRecogniser table;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared,
// initTestCase() before the rest. For a slot x() it calls x_data() first, then x() once for each
// row added there, so the two names must match exactly or the test runs without its data.
class TestRecogniser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void shortForms_data();
    void shortForms();
    void addresses_data();
    void addresses();
    void shortNameAlone_data();
    void shortNameAlone();
    void directionNameAsAWord_data();
    void directionNameAsAWord();
    void genericNamesUnderAPlace_data();
    void genericNamesUnderAPlace();
    void fullNameWinsOverAnOverlap_data();
    void fullNameWinsOverAnOverlap();
    void nameInsideALongerWord_data();
    void nameInsideALongerWord();
    void listOfPlaces_data();
    void listOfPlaces();
    void oldNames_data();
    void oldNames();
    void numbers_data();
    void numbers();
    void codes_data();
    void codes();
    void nothingNamed_data();
    void nothingNamed();
    void placeMissingFromTheTableIsNeverShown();
    void editedRowIsFoundByItsNewName();
    void anotherProgramsChangeIsSeen();
    void oneTableForALongRun();

private:
    // Looks the rows up in m_real, so it suits only answers that m_real gave. The SmallTable tests
    // compare row numbers instead.
    QStringList places(const Recognition &recognition) const;
    QList<int> rowsWhere(const QString &column, const QString &value) const;

    // Shared ownership keeps the recogniser alive after the TableRecogniser that built it has gone
    // at the end of initTestCase(). It is const, so no test can alter what the next one sees.
    std::shared_ptr<const Recogniser> m_real;
};

// QStringLiteral accepts nothing but a string literal, so CODEDB_FILE must be a macro that expands
// to one. The recogniser and the SQL checks both use this path, since their row numbers agree only
// over the same file.
static const QString realDatabase = QStringLiteral(CODEDB_FILE);

// When a check fails here, Qt Test runs none of the other tests, so they can use m_real without
// testing it for null.
void TestRecogniser::initTestCase()
{
    // The data set and the table recogniser are needed only while the rows are read; both end with
    // this function.
    Fixture::DataSet dataSet(realDatabase);
    TableRecogniser table;
    QVERIFY2(!table.update(dataSet.connection), "the default database cannot be read");
    m_real = table.recogniser();
    // Guards against a default database that opens but is empty or cut short, which would
    // otherwise show up as many puzzling failures further on.
    QVERIFY(m_real->rows().size() > 3000);
}

// How an answer names its rows: 所属地区/地区名称, or the name alone at the top.
QStringList TestRecogniser::places(const Recognition &recognition) const
{
    QStringList names;
    // The order of the answer is kept, so the expected lists must give the places in that order
    // too, not just the same set.
    for (int row : recognition.rows) {
        const PlaceRow &place = m_real->rows()[row];
        // Only the direct parent is written: an address in 浙江省杭州市西湖区 reads 杭州市/西湖区, without the
        // province. The parent is what tells districts of one name apart.
        names << (place.parentName.isEmpty() ? place.areaName
                                             : place.parentName + u'/' + place.areaName);
    }
    return names;
}

// The rows of the default database whose column holds the value, asked of
// the engine rather than the recogniser.
QList<int> TestRecogniser::rowsWhere(const QString &column, const QString &value) const
{
    QList<int> rows;
    // rowid counts from 1 and the recogniser's rows from 0, hence the minus one; the two agree as
    // long as the rowids run on without a gap. The sort matters because the result is compared as
    // a list. Column and value go into the statement as they are, so a caller passes a real column
    // name and a value with no quote in it.
    const QList<Row> found = Fixture::select(
        realDatabase,
        QStringLiteral("select rowid - 1 from abcd where \"%1\" = '%2' order by rowid")
            .arg(column, value));
    for (const Row &row : found)
        rows << row.first().toInt();
    return rows;
}

void TestRecogniser::shortForms_data()
{
    // The forms are compared as an ordered list, the longest first, as each step takes one more
    // part off the name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("forms");

    QTest::newRow("province") << "浙江省" << QStringList{"浙江"};
    QTest::newRow("city") << "杭州市" << QStringList{"杭州"};
    // 自治州 goes first and leaves 黔南布依族苗族, then 苗族 leaves 黔南布依族, then 布依族 leaves 黔南: three forms
    // from one name.
    QTest::newRow("two ethnic names")
        << "黔南布依族苗族自治州" << QStringList{"黔南布依族苗族", "黔南布依族", "黔南"};
    QTest::newRow("ethnic name without 族")
        << "新疆维吾尔自治区" << QStringList{"新疆维吾尔", "新疆"};
    // 藏 is a people's name as well, but without 族 after it one character is not taken off;
    // otherwise 西 would be left as a form.
    QTest::newRow("one-character name needs 族") << "西藏自治区" << QStringList{"西藏"};
    QTest::newRow("mongol banner")
        << "博尔塔拉蒙古自治州" << QStringList{"博尔塔拉蒙古", "博尔塔拉"};
    // Once 自治旗 is off, the people's name is all there is, so it stays as the form instead of
    // leaving an empty one.
    QTest::newRow("nothing left but the group") << "鄂伦春自治旗" << QStringList{"鄂伦春"};
    QTest::newRow("SAR") << "香港特别行政区" << QStringList{"香港"};
    QTest::newRow("prefecture 地区") << "阿里地区" << QStringList{"阿里"};
    QTest::newRow("league") << "兴安盟" << QStringList{"兴安"};
    // Without 县 a single character would be left, which is no usable short form, so the list is
    // empty.
    QTest::newRow("one character left") << "歙县" << QStringList{};
    QTest::newRow("no suffix") << "美国" << QStringList{};
}

// Calls PlaceNames directly and needs neither a database nor m_real.
void TestRecogniser::shortForms()
{
    QFETCH(QString, name);
    QFETCH(QStringList, forms);
    QCOMPARE(PlaceNames::shortForms(name), forms);
}

void TestRecogniser::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("places");

    // Three levels are named and one row comes back, the lowest; the street and house number after
    // it change nothing.
    QTest::newRow("full address") << "浙江省杭州市西湖区文三路100号"
                                  << QStringList{"杭州市/西湖区"};
    QTest::newRow("short forms") << "杭州西湖区" << QStringList{"杭州市/西湖区"};
    // The text holds a valid mobile number too, and the marks and blanks are full-width. The place
    // still decides both the label and the row.
    QTest::newRow("label, name, phone, full-width")
        << "收件人：王芳　13912345678　杭州西湖区…" << QStringList{"杭州市/西湖区"};
    QTest::newRow("district short form beside its city")
        << "杭州 西湖" << QStringList{"杭州市/西湖区"};
    QTest::newRow("autonomous prefecture, short")
        << "黔南" << QStringList{"贵州省/黔南布依族苗族自治州"};
    QTest::newRow("autonomous region, short")
        << "新疆乌鲁木齐" << QStringList{"新疆维吾尔自治区/乌鲁木齐市"};
    QTest::newRow("old geocoder name")
        << "新疆吐鲁番地区" << QStringList{"新疆维吾尔自治区/吐鲁番市"};
    QTest::newRow("region without its full name")
        << "广西钦州市" << QStringList{"广西壮族自治区/钦州市"};
    // With nothing in the text to choose between them, both districts are answered; the rows
    // further down add a city or a province and get one.
    QTest::newRow("ambiguous district")
        << "朝阳区" << QStringList{"北京市/朝阳区", "长春市/朝阳区"};
    QTest::newRow("ambiguous district, four")
        << "鼓楼区"
        << QStringList{"南京市/鼓楼区", "徐州市/鼓楼区", "福州市/鼓楼区", "开封市/鼓楼区"};
    QTest::newRow("ambiguity settled by the city") << "北京朝阳区" << QStringList{"北京市/朝阳区"};
    QTest::newRow("ambiguity settled by the province")
        << "福建鼓楼区" << QStringList{"福州市/鼓楼区"};
    // 上海 stands in the text, but as part of 上海路, so it must neither replace the district nor be
    // added to the answer.
    QTest::newRow("street named after another city")
        << "江苏省淮安市清江浦区上海路8号" << QStringList{"淮安市/清江浦区"};
    QTest::newRow("street named after another city, city only")
        << "淮安市上海路8号" << QStringList{"江苏省/淮安市"};
    QTest::newRow("street named after another city, short forms")
        << "淮安上海路8号" << QStringList{"江苏省/淮安市"};
    QTest::newRow("street named after a city elsewhere, short forms")
        << "杭州中山北路" << QStringList{"浙江省/杭州市"};
    QTest::newRow("street named after a city elsewhere")
        << "杭州市中山北路" << QStringList{"浙江省/杭州市"};
    // 0571 is the code of another city than the one written, so this row would fail if the number
    // took part in the answer.
    QTest::newRow("address and phone: the address wins")
        << "0571-88886666 南京市鼓楼区" << QStringList{"南京市/鼓楼区"};
    // The name of the province 海南 begins the prefecture's name; the longer name has to win, and no
    // row of the province may appear.
    QTest::newRow("name within a longer one")
        << "海南藏族自治州" << QStringList{"青海省/海南藏族自治州"};
    // 吉林 names both levels. The city is answered because it is the lower one, with the province as
    // its parent.
    QTest::newRow("province and city of one name")
        << "吉林省吉林市" << QStringList{"吉林省/吉林市"};
    QTest::newRow("traditional script") << "臺北市中正區" << QStringList{"台北市/中正区"};
    QTest::newRow("traditional script, mainland")
        << "廣東省廣州市天河區" << QStringList{"广州市/天河区"};
    QTest::newRow("country") << "寄往美国纽约" << QStringList{"美国"};
    // 縣 and 鎮 turn into 县 and 镇, but 乾 must not turn into 干 as it does in other words, or the
    // county's name would no longer match the table.
    QTest::newRow("traditional 乾 stays")
        << "吉林省松原市乾安縣新安鎮" << QStringList{"松原市/乾安县"};
    QTest::newRow("乾 in a county's own name")
        << "陝西省咸陽市乾縣城關" << QStringList{"咸阳市/乾县"};
}

// A place's expected rows as places() writes them; none: 未识别.
static void addPlacesColumns()
{
    // Columns must be there before the first newRow(), and each row streams its values in this
    // order and with these types. A test that needs more columns adds them after this call, as
    // oldNames_data() does.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("places");
}

// The rule for a county's or district's short name with no place above it in the
// text: it counts at the start of the text (or after a blank or a mark), unless a
// street word follows it (长安街) or a town's word does (城关镇), or, where it begins
// with a direction, any more of a word (东方广场: directionNameAsAWord); every place
// of that short name is listed.
void TestRecogniser::shortNameAlone_data()
{
    addPlacesColumns();
    QTest::newRow("district") << "柯桥万国中心B幢" << QStringList{"绍兴市/柯桥区"};
    QTest::newRow("county") << "海盐核电新村" << QStringList{"嘉兴市/海盐县"};
    QTest::newRow("district, industrial park") << "黄岩北城工业区" << QStringList{"台州市/黄岩区"};
    QTest::newRow("after a label and a blank")
        << "地址: 海盐核电新村" << QStringList{"嘉兴市/海盐县"};
    // The number after the road name does not settle which 普陀 is meant, so both districts are
    // listed.
    QTest::newRow("shared: all of them")
        << "普陀金沙江路1518弄" << QStringList{"上海市/普陀区", "舟山市/普陀区"};
    // 海盐 is the same short name as two rows above, but here a word runs straight into it, so it
    // does not count.
    QTest::newRow("inside the text") << "核电新村在海盐" << QStringList{};
    QTest::newRow("begins with a direction") << "东方广场B座" << QStringList{};
    QTest::newRow("a street follows") << "长安街1号" << QStringList{};
    QTest::newRow("a town follows") << "城关镇人民政府" << QStringList{};
    // 柯桥 is not at the start here either; it counts because 绍兴, the city above it, stands before
    // it.
    QTest::newRow("with its city, as before") << "绍兴柯桥万国中心" << QStringList{"绍兴市/柯桥区"};
}

// Also the body of the other place tests that call it. QFETCH reads the row of whichever slot is
// running, so a caller needs only the columns of addPlacesColumns().
void TestRecogniser::shortNameAlone()
{
    QFETCH(QString, text);
    // This local hides the member function of the same name, which is why the comparison below
    // goes through this->.
    QFETCH(QStringList, places);
    const Recognition recognition = m_real->recognise(text);
    QCOMPARE(this->places(recognition), places);
    // The label follows from the rows: an empty expected list also demands 未识别, any other demands
    // 地址.
    QCOMPARE(recognition.label(), places.isEmpty() ? QStringLiteral("未识别") : "地址");
}

// A short name that begins with a direction (东西南北中) often begins a word too
// (东方广场, 西湖边, 东港花园): alone it counts only as a word of its own, the whole
// text or an item between blanks and marks.
void TestRecogniser::directionNameAsAWord_data()
{
    addPlacesColumns();
    const QList<QPair<QString, QString>> alone = {
        {"南宫", "邢台市/南宫市"},   {"北镇", "锦州市/北镇市"}, {"北票", "朝阳市/北票市"},
        {"东宁", "牡丹江市/东宁市"}, {"北安", "黑河市/北安市"}, {"东台", "盐城市/东台市"},
        {"东阳", "金华市/东阳市"},   {"南安", "泉州市/南安市"}, {"南雄", "韶关市/南雄市"},
        {"北流", "玉林市/北流市"},   {"东方", "海南省/东方市"}, {"西昌", "凉山彝族自治州/西昌市"},
    };
    // Each name becomes a row of its own with its own tag, so a failure says which name it was.
    for (const auto &[name, place] : alone)
        QTest::newRow(qPrintable(name + " alone")) << name << QStringList{place};
    // Where a district or a town has the short name too, all of them are listed.
    QTest::newRow("东港 alone, shared")
        << "东港" << QStringList{"丹东市/东港市", "日照市/东港区", "屏东县/东港镇"};
    QTest::newRow("东兴 alone, shared")
        << "东兴" << QStringList{"防城港市/东兴市", "内江市/东兴区"};
    QTest::newRow("北屯 alone, shared")
        << "北屯" << QStringList{"新疆维吾尔自治区/北屯市", "台中市/北屯区"};
    QTest::newRow("西湖 alone, shared")
        << "西湖" << QStringList{"杭州市/西湖区", "南昌市/西湖区", "苗栗县/西湖乡"};
    QTest::newRow("after a label") << "收件人 东阳" << QStringList{"金华市/东阳市"};
    // The answer lists 义乌 before 东阳 although the text has them the other way round: the order is
    // that of the table's rows, not of the text.
    QTest::newRow("in a list") << "东阳 义乌" << QStringList{"金华市/义乌市", "金华市/东阳市"};
    QTest::newRow("in a list, a comma")
        << "东阳,义乌" << QStringList{"金华市/义乌市", "金华市/东阳市"};
    QTest::newRow("a word: 东方广场") << "东方广场B座" << QStringList{};
    QTest::newRow("a word: 东港花园") << "东港花园3幢" << QStringList{};
    QTest::newRow("a word: 东台小区") << "东台小区" << QStringList{};
    QTest::newRow("a word: 北票站前") << "北票站前广场" << QStringList{};
    // The counterpart of "西湖 alone, shared" above: one more character makes 西湖 part of a word, and
    // all three places drop out.
    QTest::newRow("a word: 西湖边") << "西湖边散步" << QStringList{};
    QTest::newRow("a word after a label") << "收件人 东方明珠" << QStringList{};
    // 北镇 is a city's short name and begins with a direction, but here it is cut out of 盖北镇, so
    // only 上虞 is answered.
    QTest::newRow("inside a word") << "上虞盖北镇" << QStringList{"绍兴市/上虞区"};
}

void TestRecogniser::directionNameAsAWord()
{
    shortNameAlone();
}

void TestRecogniser::genericNamesUnderAPlace_data()
{
    addPlacesColumns();
    // 北区 is a district's full name in the table, yet none lies under 赣榆区, so it is read as part of
    // the street and the answer stays with 赣榆区.
    QTest::newRow("北区 in a street") << "赣榆青口北区105号" << QStringList{"连云港市/赣榆区"};
    QTest::newRow("南区 alone") << "檀树南区12幢" << QStringList{};
    QTest::newRow("西区 of a housing estate") << "古荡新村西区3幢" << QStringList{};
    QTest::newRow("under its city") << "台中市北区" << QStringList{"台中市/北区"};
    QTest::newRow("under its SAR") << "香港北区上水" << QStringList{"香港特别行政区/北区"};
    QTest::newRow("under its city, 城区") << "山西省阳泉市城区" << QStringList{"阳泉市/城区"};
    // A place settles a generic name only when it is written before it. Here the city comes after,
    // so the city itself is answered and not its 北区.
    QTest::newRow("the city after it") << "北区, 台中市" << QStringList{"台湾省/台中市"};
    // Written alone, a generic name is the full name of every place it is.
    QTest::newRow("市北区 alone") << "市北区" << QStringList{"青岛市/市北区"};
    QTest::newRow("市中区 alone") << "市中区"
                                  << QStringList{"济南市/市中区", "枣庄市/市中区", "内江市/市中区",
                                                 "乐山市/市中区"};
    // 城区 is also an old name, as 大同市城区 shows in oldNames_data(). Alone it gives only the rows that
    // bear the name today, so 大同市 is not among them.
    QTest::newRow("城区 alone, today's only")
        << "城区" << QStringList{"阳泉市/城区", "晋城市/城区", "汕尾市/城区"};
    QTest::newRow("北区 alone") << "北区"
                                << QStringList{"新竹市/北区", "台中市/北区", "台南市/北区",
                                               "香港特别行政区/北区"};
    QTest::newRow("alone, blanks around")
        << " 城区 " << QStringList{"阳泉市/城区", "晋城市/城区", "汕尾市/城区"};
    // The blank does not make 南区 stand alone: other text in the same input is enough to rule a
    // generic name out.
    QTest::newRow("not alone: a house number") << "南区 12幢" << QStringList{};
    QTest::newRow("not alone: a word before it") << "新村 西区" << QStringList{};
}

void TestRecogniser::genericNamesUnderAPlace()
{
    shortNameAlone();
}

void TestRecogniser::fullNameWinsOverAnOverlap_data()
{
    addPlacesColumns();
    // 市北 could be read across the end of 乐清市 and the start of 北大街. The 市 already belongs to the
    // full name 乐清市, so no 市北区 may appear.
    QTest::newRow("市北, 北大街") << "浙江省温州市乐清市北大街719号"
                                  << QStringList{"温州市/乐清市"};
    QTest::newRow("路南, 路南街道")
        << "浙江省台州市路桥区路南街道银安街" << QStringList{"台州市/路桥区"};
    QTest::newRow("南大街") << "重庆市永川区南大街街道" << QStringList{"重庆市/永川区"};
    QTest::newRow("district then a street")
        << "江苏省南京市鼓楼区中山北路" << QStringList{"南京市/鼓楼区"};
}

void TestRecogniser::fullNameWinsOverAnOverlap()
{
    shortNameAlone();
}

void TestRecogniser::nameInsideALongerWord_data()
{
    addPlacesColumns();
    // 环县 and, in the next row, 兴县 are the tails of longer county names. The whole name is an old
    // one and leads to today's row; the tail must not be answered in its place.
    QTest::newRow("环县 in 玉环县") << "玉环县大麦屿港区" << QStringList{"台州市/玉环市"};
    QTest::newRow("兴县 in 绍兴县") << "绍兴县柯桥街道" << QStringList{"绍兴市/柯桥区"};
    QTest::newRow("东方 in 东方广场") << "东长安街1号东方广场" << QStringList{};
    QTest::newRow("安阳 after 瑞安") << "瑞安安阳万松路" << QStringList{"温州市/瑞安市"};
    QTest::newRow("北镇 after 上虞") << "上虞盖北镇工业区" << QStringList{"绍兴市/上虞区"};
    QTest::newRow("河南 after 余杭") << "余杭仁和河南村" << QStringList{"杭州市/余杭区"};
    QTest::newRow("a place below still counts") << "杭州 西湖" << QStringList{"杭州市/西湖区"};
    // A district named by the words for a part of a town, right after a town it is
    // not in, or two characters after it for a new town.
    QTest::newRow("新城区 after 杭州") << "杭州钱江新城区" << QStringList{"浙江省/杭州市"};
    QTest::newRow("东城区 after 东莞") << "东莞东城区东纵路" << QStringList{"广东省/东莞市"};
    QTest::newRow("城东区 after 广州市") << "广州市城东区" << QStringList{"广东省/广州市"};
    QTest::newRow("古城区 after 平遥") << "平遥古城区" << QStringList{"晋中市/平遥县"};
    QTest::newRow("城厢区 after 萧山") << "萧山城厢区" << QStringList{"杭州市/萧山区"};
    QTest::newRow("a shop in the town's part")
        << "麦当劳东莞东城区店" << QStringList{"广东省/东莞市"};
    // Where it is still the district.
    QTest::newRow("老城区 under its city") << "洛阳老城区" << QStringList{"洛阳市/老城区"};
    // 鹿城区 ends in 城区 and follows a city it is not in, but it is a name of its own and not words
    // for a part of a town, so the district wins over 宁波.
    QTest::newRow("another district's 城") << "宁波鹿城区" << QStringList{"温州市/鹿城区"};
    QTest::newRow("a list of districts")
        << "东城区西城区" << QStringList{"北京市/东城区", "北京市/西城区"};
    // 海淀 comes directly before it, as 东莞 does above, but both districts belong to 北京市, so 东城区
    // keeps its meaning.
    QTest::newRow("a district of its city before it")
        << "海淀东城区" << QStringList{"北京市/东城区"};
    QTest::newRow("a province before it") << "湖南东城区" << QStringList{"北京市/东城区"};
    QTest::newRow("a landmark before it") << "广安门西城区" << QStringList{"北京市/西城区"};
    // 兰州 stands two characters before the district, as 杭州 does before 新城区 above, but that distance
    // counts for a new town only, so 西城区 is answered.
    QTest::newRow("a shop's name before it") << "兰州拉面西城区" << QStringList{"北京市/西城区"};
    QTest::newRow("a county's name two before 新城区")
        << "长安大学新城区" << QStringList{"呼和浩特市/新城区", "西安市/新城区"};
    QTest::newRow("an institution's name before it")
        << "山西大厦西城区" << QStringList{"北京市/西城区"};
}

void TestRecogniser::nameInsideALongerWord()
{
    shortNameAlone();
}

// Places written one after another with blanks or marks between them are each
// answered; a name that does not count (东方 in 东方明珠) keeps no later one out.
void TestRecogniser::listOfPlaces_data()
{
    addPlacesColumns();
    QTest::newRow("two cities, a blank")
        << "杭州 宁波" << QStringList{"浙江省/杭州市", "浙江省/宁波市"};
    QTest::newRow("two cities, a comma")
        << "杭州,宁波" << QStringList{"浙江省/杭州市", "浙江省/宁波市"};
    QTest::newRow("two cities, a slash")
        << "杭州/宁波" << QStringList{"浙江省/杭州市", "浙江省/宁波市"};
    QTest::newRow("label, full-width marks")
        << "寄往：杭州；宁波" << QStringList{"浙江省/杭州市", "浙江省/宁波市"};
    QTest::newRow("three cities") << "南京 无锡 苏州"
                                  << QStringList{"江苏省/南京市", "江苏省/无锡市", "江苏省/苏州市"};
    // 江苏省 comes first in the answer though 浙江 is written first, again the order of the rows.
    QTest::newRow("two provinces") << "浙江 江苏" << QStringList{"江苏省", "浙江省"};
    QTest::newRow("two municipalities") << "上海 北京" << QStringList{"北京市", "上海市"};
    QTest::newRow("two districts") << "柯桥 萧山" << QStringList{"杭州市/萧山区", "绍兴市/柯桥区"};
    QTest::newRow("a word, then a city") << "东方明珠 上海" << QStringList{"上海市"};
    QTest::newRow("a word, then a municipality") << "东方广场 北京" << QStringList{"北京市"};
    // A city's short name is found even with a word directly before it, unlike a district's, which
    // has to start the text or follow a blank or mark.
    QTest::newRow("a word and a city, no blank") << "东方明珠上海" << QStringList{"上海市"};
    QTest::newRow("a word, then an address")
        << "东方花园 杭州西湖区" << QStringList{"杭州市/西湖区"};
    QTest::newRow("a word and an address, no blank")
        << "东方花园杭州西湖区" << QStringList{"杭州市/西湖区"};
}

void TestRecogniser::listOfPlaces()
{
    shortNameAlone();
}

void TestRecogniser::oldNames_data()
{
    addPlacesColumns();
    // Compared whole, so the wording, the arrow and the blanks around it all count. An empty note
    // is a demand as well: nothing may be said.
    QTest::addColumn<QString>("note");
    // The left side of the note is the name as the text has it, here without 市; the next row
    // writes 襄樊市 and gets 襄樊市 back.
    QTest::newRow("prefecture, short") << "襄樊" << QStringList{"湖北省/襄阳市"} << "襄樊 → 襄阳市";
    QTest::newRow("prefecture, with a district")
        << "湖北省襄樊市樊城区" << QStringList{"襄阳市/樊城区"} << "襄樊市 → 襄阳市";
    // The place now lies under another city than its old name suggests, so the note gives 济南市 too.
    // For 宜宾县, still under 宜宾市, the district's name is enough.
    QTest::newRow("prefecture merged")
        << "山东省莱芜市" << QStringList{"济南市/莱芜区"} << "莱芜市 → 济南市莱芜区";
    QTest::newRow("county now a district")
        << "四川宜宾县" << QStringList{"宜宾市/叙州区"} << "宜宾县 → 叙州区";
    QTest::newRow("county now a city")
        << "河北省唐山市滦县" << QStringList{"唐山市/滦州市"} << "滦县 → 滦州市";
    QTest::newRow("generic old name under its city")
        << "大同市城区" << QStringList{"大同市/平城区"} << "城区 → 平城区";
    // 柳州地区 is written before the county, which lies under 来宾市 today. The old prefecture must not
    // keep the county from being found.
    QTest::newRow("old prefecture and county")
        << "柳州地区金秀县" << QStringList{"来宾市/金秀瑶族自治县"}
        << "金秀县 → 来宾市金秀瑶族自治县";
    QTest::newRow("county-level city now a district")
        << "奉化市" << QStringList{"宁波市/奉化区"} << "奉化市 → 奉化区";
    QTest::newRow("district merged, Beijing")
        << "北京市崇文区" << QStringList{"北京市/东城区"} << "崇文区 → 东城区";
    QTest::newRow("district merged, Shanghai, alone")
        << "闸北区" << QStringList{"上海市/静安区"} << "闸北区 → 静安区";
    QTest::newRow("today's name says nothing") << "襄阳市" << QStringList{"湖北省/襄阳市"} << "";
}

// An old name reaches today's row, and the answer says which name it read as
// which (说明).
void TestRecogniser::oldNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, places);
    QFETCH(QString, note);
    const Recognition recognition = m_real->recognise(text);
    QCOMPARE(this->places(recognition), places);
    QCOMPARE(recognition.note, note);
}

void TestRecogniser::addresses()
{
    QFETCH(QString, text);
    QFETCH(QStringList, places);
    const Recognition recognition = m_real->recognise(text);
    // Checked before the places, so a text taken for a number fails here with its label.
    QCOMPARE(recognition.label(), QStringLiteral("地址"));
    QCOMPARE(this->places(recognition), places);
}

void TestRecogniser::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // the rows named are those that hold it

    // The names of the table's columns, which rowsWhere() puts into its statement: landlines and
    // foreign numbers are looked up by area code, mobiles by the name of the place.
    const QString areaCode = QStringLiteral("电话区号");
    const QString name = QStringLiteral("地区名称");
    QTest::newRow("dashed") << "0571-88886666"
                            << "固定电话" << areaCode << "0571";
    QTest::newRow("parentheses") << "(0571)88886666"
                                 << "固定电话" << areaCode << "0571";
    QTest::newRow("full-width parentheses") << "（０５７１）８８８８６６６６"
                                            << "固定电话" << areaCode << "0571";
    QTest::newRow("digits only") << "057188886666"
                                 << "固定电话" << areaCode << "0571";
    // After +86 the area code is written without its leading 0, so 571 has to become 0571 before
    // it can match the column.
    QTest::newRow("+86 in groups") << "+86 571 8888 6666"
                                   << "固定电话" << areaCode << "0571";
    // 0086 means the same as +86, and the extension after 转 must not be counted among the number's
    // digits.
    QTest::newRow("0086 with extension") << "0086-571-88886666转801"
                                         << "固定电话" << areaCode << "0571";
    QTest::newRow("three-digit area code") << "010-88886666"
                                           << "固定电话" << areaCode << "010";
    QTest::newRow("seven-digit number") << "0701-3123456"
                                        << "固定电话" << areaCode << "0701";
    QTest::newRow("area code alone") << "0571"
                                     << "电话区号" << areaCode << "0571";
    // The table keeps calling codes with 00 in front, so +852 is looked up as 00852.
    QTest::newRow("Hong Kong") << "+852 2345 6789"
                               << "境外电话" << areaCode << "00852";
    QTest::newRow("Macau") << "00853 2888 1234"
                           << "境外电话" << areaCode << "00853";
    // The longer code is tried for a match with the area: 886 and 2 give 008862. The mobile in the
    // next row has no area code, so it falls back to 00886, the whole island.
    QTest::newRow("Taiwan by area code") << "+886 2 2345 6789"
                                         << "境外电话" << areaCode << "008862";
    QTest::newRow("Taiwan mobile: the island") << "+886 912 345 678"
                                               << "境外电话" << areaCode << "00886";
    QTest::newRow("North America") << "+1 212 555 0100"
                                   << "境外电话" << areaCode << "001";
    QTest::newRow("Nigeria") << "+234 803 123 4567"
                             << "境外电话" << areaCode << "00234";
    QTest::newRow("mobile") << "13812345678"
                            << "手机" << name << "连云港市";
    QTest::newRow("mobile in groups") << "139 1234 5678"
                                      << "手机" << name << "常州市";
    QTest::newRow("mobile, +86") << "+86 138-1234-5678"
                                 << "手机" << name << "连云港市";
    QTest::newRow("mobile, old 地区 name") << "13031201234"
                                           << "手机" << name << "吐鲁番市";
    QTest::newRow("mobile, region's short name") << "13006971234"
                                                 << "手机" << name << "钦州市";
    QTest::newRow("mobile, 毕节地区") << "13017061234"
                                      << "手机" << name << "毕节市";
    QTest::newRow("mobile, 86 without +") << "8613912345678"
                                          << "手机" << name << "常州市";
    QTest::newRow("mobile, 86 in groups") << "86 139 1234 5678"
                                          << "手机" << name << "常州市";
    QTest::newRow("landline, +86 and a three-digit code") << "+86 10 8765 4321"
                                                          << "固定电话" << areaCode << "010";
    // Here the 0 is already written, in parentheses, and must not be doubled: the code is 010. The
    // next row has it without parentheses.
    QTest::newRow("landline, +86 and the area code's 0 in parentheses")
        << "+86 (0)10 6552 9988"
        << "固定电话" << areaCode << "010";
    QTest::newRow("landline, +86 and the area code's 0 all the same")
        << "+86 0571 8888 6666"
        << "固定电话" << areaCode << "0571";
    // Without a + the leading 86 could be part of the number itself. It is read as the country's
    // code because 021 and eight digits remain.
    QTest::newRow("landline, 86 without +") << "86-21-6234-5678"
                                            << "固定电话" << areaCode << "021";
    QTest::newRow("landline, 86 without + and a four-digit code")
        << "86 571 8888 6666"
        << "固定电话" << areaCode << "0571";
    QTest::newRow("mobile, segment 199") << "19912345678"
                                         << "手机" << name << "唐山市";
    QTest::newRow("mobile, segment 198") << "198 1234 5678"
                                         << "手机" << name << "杭州市";
    QTest::newRow("mobile, segment 162, municipality") << "16212345678"
                                                       << "手机" << name << "重庆市";
    QTest::newRow("mobile, municipality") << "17726001234"
                                          << "手机" << name << "天津市";
}

void TestRecogniser::numbers()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, column);
    QFETCH(QString, value);
    const Recognition recognition = m_real->recognise(text);
    QCOMPARE(recognition.label(), label);
    const QList<int> expected = rowsWhere(column, value);
    // Checks the test's own data: if the table held no such value, an empty answer would pass the
    // comparison below.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(recognition.rows, expected);
}

void TestRecogniser::codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    // A condition in SQL, put into the statement in codes() as it stands, so that a row can ask
    // for a prefix as well as for one exact value.
    QTest::addColumn<QString>("where");

    QTest::newRow("postal code held") << "310012"
                                      << "邮政编码"
                                      << "邮政编码 = '310012'";
    QTest::newRow("postal code with a label") << "邮编：310012"
                                              << "邮政编码"
                                              << "邮政编码 = '310012'";
    QTest::newRow("division code") << "330106"
                                   << "区划代码"
                                   << "区划代码 = '330106'";
    // 310019 itself is not in the table, so the codes that share its first five digits are
    // answered. The length check keeps values that are not six digits long out of the expected
    // rows.
    QTest::newRow("near: five digits") << "310019"
                                       << "邮编相近"
                                       << "length(邮政编码) = 6 and 邮政编码 like '31001%'";
    // With no code beginning 31129, one digit fewer is compared, 3112. Four is the least: 999999
    // in nothingNamed_data() finds no such code and gets no rows.
    QTest::newRow("near: four digits") << "311299"
                                       << "邮编相近"
                                       << "length(邮政编码) = 6 and 邮政编码 like '3112%'";
}

void TestRecogniser::codes()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, where);
    const Recognition recognition = m_real->recognise(text);
    QCOMPARE(recognition.label(), label);
    QList<int> expected;
    for (const Row &row : Fixture::select(
             realDatabase, "select rowid - 1 from abcd where " + where + " order by rowid"))
        expected << row.first().toInt();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(recognition.rows, expected);
}

void TestRecogniser::nothingNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note"); // part of what the answer says

    QTest::newRow("no place") << "今天天气很好, 明天见"
                              << "没有地名";
    QTest::newRow("empty") << ""
                           << "没有地名";
    QTest::newRow("district short form alone") << "西湖边散步"
                                               << "没有地名";
    QTest::newRow("house number only") << "100号"
                                       << "没有地名";
    // Ten digits here and twelve in the next row, one on either side of the eleven that a mobile
    // number has.
    QTest::newRow("mobile, ten digits") << "139 1234 567"
                                        << "应有 11 位";
    QTest::newRow("mobile, twelve digits") << "139123456789"
                                           << "应有 11 位";
    QTest::newRow("landline, six digits") << "0571-888866"
                                          << "应有 7 或 8 位";
    QTest::newRow("landline, nine digits") << "0571-888866661"
                                           << "应有 7 或 8 位";
    QTest::newRow("area code the table lacks") << "0301-8888666"
                                               << "没有号码";
    // The number is well formed, but no place is known for it, so the note says that and no row is
    // guessed.
    QTest::newRow("mobile of a block no list places") << "19000012345"
                                                      << "归属地不详";
    // Eight digits are a number without its area code, whatever they begin with.
    QTest::newRow("number without area code, beginning with 86") << "8621 6234"
                                                                 << "没有区号";
    // Built like "86 571 8888 6666" in numbers_data(), but 0301 is not in the table, so the 86 is
    // not taken for the country's code.
    QTest::newRow("86 and an area code the table lacks") << "86 301 8888 6666"
                                                         << "没有区号";
    // A number without its area code, then its extension: no landline of 0571.
    QTest::newRow("number beginning with 86, extension after it") << "8657 1234-5678"
                                                                  << "没有区号";
    QTest::newRow("number beginning with 862, extension after it") << "862 1234-5678"
                                                                   << "没有区号";
    // One 0 after +86 is accepted, as numbers_data() shows with 0571; a second one is not.
    QTest::newRow("+86 and two zeros") << "+86 00571 8888 6666"
                                       << "不应以 0 开头";
    QTest::newRow("calling code the table lacks") << "+999 1234 5678"
                                                  << "没有号码";
    QTest::newRow("postal code far from every other") << "999999"
                                                      << "没有前 4 位相同";
    // One character over the limit, so it shows where the limit lies: a text of exactly
    // maxTextLength is not too long.
    QTest::newRow("too long") << QString(Recogniser::maxTextLength + 1, u'杭') << "太长";
}

void TestRecogniser::nothingNamed()
{
    QFETCH(QString, text);
    QFETCH(QString, note);
    const Recognition recognition = m_real->recognise(text);
    QCOMPARE(recognition.label(), QStringLiteral("未识别"));
    QVERIFY(recognition.rows.isEmpty());
    // The note is searched for a part only, so its other words may change. The message prints the
    // whole note when the part is not found.
    QVERIFY2(recognition.note.contains(note), qPrintable(recognition.note));
}

// The geocoder places 13812345678 in 连云港市; a table without that city must not
// answer with another row, and says why.
void TestRecogniser::placeMissingFromTheTableIsNeverShown()
{
    // Each row gives the name, the province's short name, the postal code, the area code, the
    // parent and the division code; QVariant() leaves the parent null. 连云区 names 连云港 as its parent
    // but that city has no row, which makes the district and the province tempting wrong answers.
    SmallTable small({{"江苏省", "江苏", "210000", "025", QVariant(), "320000"},
                      {"南京市", "江苏", "210000", "025", "江苏省", "320100"},
                      {"连云区", "江苏", "222042", "0518", "连云港", "320703"}});
    QVERIFY(!small.update());
    const Recognition recognition
        = small.table.recogniser()->recognise(QStringLiteral("13812345678"));
    QCOMPARE(recognition.label(), QStringLiteral("未识别"));
    QVERIFY(recognition.rows.isEmpty());
    // The note must name the place that was found for the number, so the user learns it although
    // there is no row to show.
    QVERIFY2(recognition.note.contains(QStringLiteral("只能定位到江苏省连云港市")),
             qPrintable(recognition.note));
}

// A save through the result (as the grid makes it) reaches the next update.
void TestRecogniser::editedRowIsFoundByItsNewName()
{
    SmallTable small({{"浙江省", "浙江", "310000", "0571", QVariant(), "330000"},
                      {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
                      {"江干区", "浙江", "310016", "0571", "杭州市", "330104"}});
    // Opened because this test edits through the query; the other small tables are only read by
    // update() or changed from outside.
    QVERIFY(!small.dataSet.open());
    QVERIFY(!small.update());
    const std::shared_ptr<const Recogniser> before = small.table.recogniser();
    // 钱塘区 is not in the table yet, so the answer stops at the city, row 1. This is the state that
    // the edit has to change.
    QCOMPARE(before->recognise(QStringLiteral("杭州市钱塘区")).rows, QList<int>{1});

    // Rows count from 0, so this is 江干区, the third. The steps depend on each other: move to the
    // row, begin the edit, set the text, then post, which saves it.
    QVERIFY(!small.dataSet.query.moveTo(2));
    QVERIFY(!small.dataSet.query.edit());
    QVERIFY(!small.dataSet.query.setFieldText(
        small.dataSet.query.fieldIndex(QStringLiteral("地区名称")), QStringLiteral("钱塘区")));
    QVERIFY(!small.dataSet.query.post());

    // A recogniser already handed out does not change, so the test updates and then asks the table
    // for its recogniser again instead of using before.
    QVERIFY(!small.update());
    const Recognition after = small.table.recogniser()->recognise(QStringLiteral("杭州市钱塘区"));
    QCOMPARE(after.rows, QList<int>{2});
    QCOMPARE(small.table.recogniser()->rows()[2].areaName, QStringLiteral("钱塘区"));
    // The old name must be gone as well: with no 江干区 left in the table, the answer falls back to
    // the city, row 1.
    QCOMPARE(small.table.recogniser()->recognise(QStringLiteral("杭州市江干区")).rows,
             QList<int>{1});
}

void TestRecogniser::anotherProgramsChangeIsSeen()
{
    SmallTable small({{"杭州市", "浙江", "310000", "0571", QVariant(), "330100"}});
    QVERIFY(!small.update());
    QCOMPARE(small.table.recogniser()->recognise(QStringLiteral("宁波")).label(),
             QStringLiteral("未识别"));
    // Written to the file by its path and not through dataSet, which is how a change by another
    // program looks from here. The values follow the column order of the rows above.
    Fixture::exec(small.path,
                  QStringLiteral("insert into abcd values ('宁波市', '浙江', '315000', '0574', "
                                 "NULL, '330200')"));
    QVERIFY(!small.update());
    // The new row comes after the only one there was, so it is row 1, and it is found by the short
    // form of its name.
    QCOMPARE(small.table.recogniser()->recognise(QStringLiteral("宁波")).rows, QList<int>{1});
}

// A run holds on to the recogniser it started with; an update in between
// builds another and leaves that one as it was.
void TestRecogniser::oneTableForALongRun()
{
    SmallTable small({{"杭州市", "浙江", "310000", "0571", QVariant(), "330100"}});
    QVERIFY(!small.update());
    // This copy of the pointer keeps the first recogniser alive after the table has moved on to
    // the next.
    const std::shared_ptr<const Recogniser> running = small.table.recogniser();
    QVERIFY(!small.update());
    QCOMPARE(small.table.recogniser(), running); // unchanged rows: nothing built

    // With every row gone, update() must still succeed and give a recogniser, one that finds
    // nothing.
    Fixture::exec(small.path, QStringLiteral("delete from abcd"));
    QVERIFY(!small.update());
    // Compares the pointers. As running still holds the old object, the new one cannot have been
    // placed at the same address by chance.
    QVERIFY(small.table.recogniser() != running);
    QCOMPARE(running->recognise(QStringLiteral("杭州")).rows, QList<int>{0});
    QVERIFY(small.table.recogniser()->recognise(QStringLiteral("杭州")).rows.isEmpty());
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecogniser)
#include "tst_recogniser.moc"
