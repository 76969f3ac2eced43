// A number read straight from a record's bytes (Cursor::number) against the field's full read:
// the same value to the bit when it answers, nothing noted, and a refusal for everything else.
#include "DamagedTables.h"
#include "StoreFixture.h"
#include "store/DbfFormat.h"

#include <QtTest>

#include <bit>
#include <cstring>
#include <random>

using namespace store;

namespace
{

// A table written byte by byte, each field's bytes as given (exactly its width).
struct RawNumbers {
    std::vector<FieldDef> fields;
    std::vector<std::string> records; // each the record's bytes after its deletion flag
    // May be shorter than records: a record with no entry here counts as not deleted, so a test
    // that deletes nothing leaves it empty.
    std::vector<bool> deleted;

    // Cuts each record into its fields by their widths, in field order, and hands the pieces with
    // their deletion flags to RawTable. The widths must add up to the length of each record, since
    // nothing here pads a short one.
    QByteArray bytes() const
    {
        damaged::RawTable t{fields, {}, {}};
        for (std::size_t r = 0; r < records.size(); ++r) {
            std::vector<QByteArray>& values = t.records.emplace_back();
            std::size_t at = 0;
            for (const FieldDef& f : fields) {
                // The conversion goes by the string's length, so NUL bytes inside a field are kept
                // rather than ending it.
                values.push_back(QByteArray::fromStdString(records[r].substr(at, f.width)));
                at += f.width;
            }
            t.flags.push_back(r < deleted.size() && deleted[r] ? '*' : ' ');
        }
        return t.bytes();
    }
};

// Bits no read gives: what `out` must still hold after a refusal.
constexpr double Untouched = -1234.5678;

// Reads field f of the current record both ways and fails the test where they differ; returns
// whether number() answered.
bool readsAsTheField(const Catalogue& db, const Cursor& c, std::size_t f)
{
    // Taken before number() and compared before field() is called: the full read may itself note a
    // bad value, and that must not be blamed on number().
    const auto warned = db.warnings();
    double out = Untouched;
    const bool answered = c.number(f, out);
    if (db.warnings() != warned) {
        QTest::qFail("number() noted something", __FILE__, __LINE__);
        return answered;
    }
    const Value full = c.field(f);
    if (answered) {
        // The bits are compared rather than the doubles because 0.0 == -0.0 holds: for "   -0" a
        // lost sign would pass an ordinary comparison.
        if (!full.isNumber() ||
            std::bit_cast<std::uint64_t>(out) != std::bit_cast<std::uint64_t>(full.number()))
            QTest::qFail(qPrintable("number() read " + QString::number(out, 'g', 17) +
                                    ", the field " + QString::fromStdString(full.toText())),
                         __FILE__, __LINE__);
        else if (db.warnings() != warned)
            QTest::qFail("a number read straight was a bad value", __FILE__, __LINE__);
    } else if (std::bit_cast<std::uint64_t>(out) != std::bit_cast<std::uint64_t>(Untouched)) {
        // qFail() records the failure but does not leave the function, so a caller that loops has
        // to look at QTest::currentTestFailed() itself.
        QTest::qFail("number() refused but changed out", __FILE__, __LINE__);
    }
    return answered;
}

} // namespace

// Two of the tests go through readsAsTheField(), which holds number() against field() on the same
// record. The third covers places where number() must refuse whatever the bytes say, and checks
// its output argument directly.
class TestCursorNumber : public QObject
{
    Q_OBJECT

private slots:
    void bytesOfOneField_data();
    void bytesOfOneField();
    void randomFieldsOfEveryWidth();
    void refusesWhatIsNotARecordsNumber_data();
    void refusesWhatIsNotARecordsNumber();
};

// Rows marked false are not all bad values: some are good numbers that number() leaves to the full
// read. The limit is on digits: 999999999999999 is below 2^53 = 9007199254740992, up to which a
// double holds each whole number exactly, while 9999999999999999 is above it.
void TestCursorNumber::bytesOfOneField_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the field's bytes: its width is theirs
    QTest::addColumn<bool>("straight");    // read from the bytes, not left to the full read
    const auto row = [](const char* tag, const QByteArray& bytes, bool straight) {
        QTest::newRow(tag) << bytes << straight;
    };
    row("one digit", "7", true);
    row("right-justified", "   12", true);
    row("left-justified", "12   ", true);
    row("zero", "    0", true);
    row("minus", "  -42", true);
    row("plus", "  +42", true);
    row("minus zero", "   -0", true);
    row("minus zero point zero", " -0.00", true);
    row("decimals", " 3.25", true);
    row("no digit before the point", "  .5", true);
    row("minus without a digit before the point", " -.5", true);
    row("plus without a digit before the point", " +.5", true);
    row("point last", "  5.", true);
    row("one tenth", "0.1", true);
    row("a third, rounded", "0.33333333333333", true);
    row("fifteen digits", "999999999999999", true);
    row("fifteen digits, point first", ".123456789012345", true);
    // Sixteen bytes but fifteen digits: the sign does not count towards the limit, nor does the
    // point in the row above.
    row("fifteen digits and a sign, width 16", "-123456789012345", true);
    row("sixteen digits", "9999999999999999", false);
    row("sixteen digits, twice rounded if summed", "0.1000000000000001", false);
    row("twenty digits", "12345678901234567890", false);
    // Worth 1, yet refused: leading zeros count as digits, and there are sixteen here.
    row("leading zeros past fifteen", "0000000000000001", false);
    row("blank", "     ", false);
    row("one blank", " ", false);
    row("NULs", QByteArray(6, '\0'), false);
    // The length is given because a QByteArray made from a plain literal would stop at the first
    // NUL.
    row("NUL after the digits", QByteArray("12\0\0", 4), false);
    // The literal is in two pieces because "\012" in one would be read as a single octal escape, a
    // line feed, instead of a NUL followed by 12.
    row("NUL before the digits",
        QByteArray("\0\0"
                   "12",
                   4),
        false);
    row("did not fit", "*****", false);
    row("one star", "*", false);
    row("star among digits", " 1*2", false);
    row("point alone", "    .", false);
    row("sign alone", "    -", false);
    row("two signs", " +-1", false);
    row("two minus", " --1", false);
    row("sign after blanks inside", " - 1", false);
    row("blank between digits", " 1 2", false);
    row("two points", "1.2.3", false);
    row("exponent", "  1e5", false);
    row("exponent with sign", "1E+05", false);
    row("hexadecimal", " 0x1F", false);
    row("comma", "  1,5", false);
    row("nan", "  nan", false);
    row("inf", " -inf", false);
    row("tab", "\t12", false);
    row("letter", "   1a", false);
}

void TestCursorNumber::bytesOfOneField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, straight);
    StoreFixture fx;
    RawNumbers t;
    // The width follows from the row's bytes, and the decimals stay 0 even for rows such as "
    // 3.25", so the point has to be found in the bytes and not taken from the field's definition.
    t.fields = {{"N", FieldType::Numeric, int(bytes.size()), 0}};
    t.records = {bytes.toStdString()};
    fx.writeFile("NUMS.DBF", t.bytes());
    auto db = fx.open();
    auto c = db->openTable("NUMS", OpenMode::ReadOnly);
    QVERIFY(!c->eof());
    QCOMPARE(readsAsTheField(*db, *c, 0), straight);
}

void TestCursorNumber::randomFieldsOfEveryWidth()
{
    // A field of each width from 1 to 20; each value made as a number in the field (a sign,
    // digits, a point, blanks either side) or as bytes dBASE would not write.
    StoreFixture fx;
    RawNumbers t;
    // Decimals are w % 5 where that is less than the width, else 0: widths 1 to 5 get 0, width 6
    // gets 1, width 9 gets 4, width 10 gets 0 again.
    for (int w = 1; w <= 20; ++w)
        t.fields.push_back({"N" + std::to_string(w), FieldType::Numeric, w, w % 5 < w ? w % 5 : 0});
    // A fixed seed, so that a failing record comes up again on the next run with the same standard
    // library.
    std::mt19937 random(26);
    const auto pick = [&](std::string_view from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    // The length 19 is spelled out to take in the NUL at the end, which a string_view made from
    // the bare literal would leave out.
    constexpr std::string_view Anything{" 0123456789.+-*eEx\0", 19};
    for (int r = 0; r < 3000; ++r) {
        std::string record;
        for (int w = 1; w <= 20; ++w) {
            std::string v;
            if (chance(70)) {
                const auto digits = std::uniform_int_distribution<int>(0, w)(random);
                if (chance(30))
                    v += pick("-+");
                for (int d = 0; d < digits; ++d)
                    v += pick("0123456789");
                // The point may land anywhere, even before the sign, so this branch yields
                // malformed numbers as well as good ones.
                if (chance(50) && v.size() < std::size_t(w))
                    v.insert(std::uniform_int_distribution<std::size_t>(0, v.size())(random), 1,
                             '.');
                // A sign and w digits make w + 1 bytes; the last digit is cut off here. Without it
                // w - v.size() below would wrap round to a huge unsigned count.
                v.resize(std::min(v.size(), std::size_t(w)));
                // Some of the free room goes to the left as blanks and the resize fills the rest
                // on the right, which gives right-justified, left-justified and floating values.
                v.insert(0, std::uniform_int_distribution<std::size_t>(0, w - v.size())(random),
                         ' ');
                v.resize(std::size_t(w), ' ');
            } else {
                for (int i = 0; i < w; ++i)
                    v += pick(Anything);
            }
            record += v;
        }
        t.records.push_back(record);
        t.deleted.push_back(r % 97 == 0);
    }
    fx.writeFile("NUMS.DBF", t.bytes());
    auto db = fx.open();
    auto c = db->openTable("NUMS", OpenMode::ReadOnly);
    int answered = 0, refused = 0, records = 0;
    for (; !c->eof(); c->moveNext(), ++records)
        for (std::size_t f = 0; f < t.fields.size(); ++f) {
            (readsAsTheField(*db, *c, f) ? answered : refused) += 1;
            // Stops at the first difference, so that the message names the record and field at
            // fault.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable("record " + QString::number(c->recordNumber() + 1) + ", field " +
                                 QString::fromStdString(t.fields[f].name)));
        }
    // Records 0, 97, 194 and so on up to 2910 = 30 * 97 are flagged deleted, 31 in all, and the
    // walk must pass over them.
    QCOMPARE(records, 3000 - 31);
    // The sample reaches both ways of reading.
    QVERIFY(answered > 10000);
    // Of 2969 * 20 = 59380 reads, each outcome must make up a fair share; otherwise a number()
    // that refused everything would pass.
    QVERIFY(refused > 10000);
}

void TestCursorNumber::refusesWhatIsNotARecordsNumber_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("field"); // 0 NAME (text "12"), 1 N ("7"), 2 a number past the fields
    QTest::newRow("a text field holding digits") << "first" << 0;
    QTest::newRow("a number past the fields") << "first" << 2;
    QTest::newRow("past the last record") << "past the last" << 1;
    QTest::newRow("a record deleted through the cursor") << "deleted" << 1;
    QTest::newRow("a record being edited") << "editing" << 1;
    QTest::newRow("a record being added") << "adding" << 1;
}

void TestCursorNumber::refusesWhatIsNotARecordsNumber()
{
    QFETCH(QString, where);
    QFETCH(int, field);
    StoreFixture fx;
    RawNumbers t;
    t.fields = {{"NAME", FieldType::Character, 4, 0}, {"N", FieldType::Numeric, 3, 0}};
    // Seven bytes each: "12  " for NAME and "  7" for N. NAME holds digits on purpose, so that
    // only the field's type can be the ground for refusing it.
    t.records = {"12    7", "34    8"};
    fx.writeFile("NUMS.DBF", t.bytes());
    auto db = fx.open();
    auto c = db->openTable("NUMS");
    // The row "first" matches no branch and leaves the cursor where it opened, on the first
    // record.
    if (where == "past the last") {
        c->moveNext();
        c->moveNext();
        QVERIFY(c->eof());
    } else if (where == "deleted") {
        c->deleteRecord();
    } else if (where == "editing") {
        c->edit();
        c->setField("N", Value(42));
    } else if (where == "adding") {
        c->addNew();
        c->setField("N", Value(42));
    }
    double out = Untouched;
    QVERIFY(!c->number(std::size_t(field), out));
    QCOMPARE(std::bit_cast<std::uint64_t>(out), std::bit_cast<std::uint64_t>(Untouched));
    if (where == "editing" || where == "adding") // the value being written, not the bytes
        QCOMPARE(c->field(std::size_t(field)), Value(42));
}

QTEST_APPLESS_MAIN(TestCursorNumber)
#include "tst_cursornumber.moc"
