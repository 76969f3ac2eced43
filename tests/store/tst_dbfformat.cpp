/*
 * Checks how the store engine reads and writes dBASE III table files, comparing both values and
 * raw bytes. Small builders assemble a file image in memory, a fixture writes it to disk, and the
 * engine opens it through a cursor. Tests then read fields, walk records, write values back or
 * expect a StoreError, and several reread the file to compare its bytes at fixed offsets. Sound,
 * odd and damaged images come from one four-record sample table, so the expected counts in the
 * data rows depend on its contents.
 */
#include "StoreFixture.h"
#include "store/CodePage.h"
#include "store/StoreError.h"

#include <QtTest>

using namespace store;

// Table files built byte by byte, independent of the engine's own writer.
namespace
{

// One column as it goes into a descriptor. Width and decimals are each written as a single byte,
// so a width above 255 would wrap; the name is cut or zero-filled to 11 bytes.
struct RawField {
    QByteArray name;
    char type;
    int width;
    int decimals = 0;
};

// Low byte first: 161, the header length for four fields, becomes A1 00. Anything above 65535
// loses its high bits.
QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}
QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// Holds the parts of a table image and joins them on request. Nothing checks that a record matches
// the field widths, so a test can combine parts that contradict each other; a sound image needs
// each record to be recordLength() bytes long.
struct RawTable {
    std::vector<RawField> fields;
    std::vector<QByteArray> records; // each with its deletion flag
    char language = 0x03;
    // Years since 1900, so 125 stands for 2025. Month and day are fixed in header().
    char yearByte = 125;

    int recordLength() const
    {
        // Starts at 1 for the deletion flag in front of the fields. The sample table gives 1 + 8 +
        // 5 + 8 + 1 = 23.
        int n = 1;
        for (const auto& f : fields)
            n += f.width;
        return n;
    }
    // Builds the 32-byte file header. Each default argument means "work it out from the fields and
    // records"; passing another value makes the header lie about the data. A record length of 0 is
    // written as given, because only negative values select the computed one.
    QByteArray header(int headerLength = -1, quint32 count = 0xFFFFFFFF, int recordLen = -1) const
    {
        // The final 1 is the 0x0D terminator after the descriptors, so four fields give 32 + 128 +
        // 1 = 161, which is also the offset of the first record.
        const int hl = headerLength >= 0 ? headerLength : 32 + 32 * int(fields.size()) + 1;
        QByteArray h;
        h += char(0x03);
        h += yearByte;
        h += char(6);
        h += char(15);
        h += le32(count == 0xFFFFFFFF ? quint32(records.size()) : count);
        h += le16(hl);
        h += le16(recordLen >= 0 ? recordLen : recordLength());
        // Twelve bytes precede this filler, so the 17 zeros put the language byte at offset 29,
        // and the two after it complete the 32 bytes.
        h += QByteArray(17, '\0');
        h += language;
        h += QByteArray(2, '\0');
        return h;
    }
    // Emits 32 bytes for each field: 11 name, 1 type, 4 address, 1 width, 1 decimals and 14 zeros.
    // The address bytes carry nothing a reader needs, and garbageAddress fills them with junk to
    // prove that they are ignored.
    QByteArray descriptors(bool garbageAddress = false) const
    {
        QByteArray d;
        for (const auto& f : fields) {
            QByteArray one = f.name.leftJustified(11, '\0', true);
            one += f.type;
            one += garbageAddress ? QByteArray("\xDE\xAD\xBE\xEF", 4) : QByteArray(4, '\0');
            one += char(f.width);
            one += char(f.decimals);
            one += QByteArray(14, '\0');
            d += one;
        }
        return d;
    }
    QByteArray file() const { return header() + descriptors() + char(0x0D) + body() + char(0x1A); }
    QByteArray body() const
    {
        QByteArray b;
        for (const auto& r : records)
            b += r;
        return b;
    }
};

// Builds one 23-byte record for sampleTable(). Text and dates are padded on the right, numbers on
// the left, so "1.5" is stored as two spaces and 1.5. Overlong input is cut, which keeps the
// record length fixed; the widths must change together with the fields in sampleTable().
QByteArray rec(char flag, const QByteArray& name, const QByteArray& qty, const QByteArray& when,
               char ok)
{
    return flag + name.leftJustified(8, ' ', true) + qty.rightJustified(5, ' ', true) +
           when.leftJustified(8, ' ', true) + ok;
}

// Four records, three of them live: Gone carries the '*' deletion flag. Bravo has blank values and
// Coral a number field full of asterisks, so empty and overflowed values are covered too. Changing
// the order or flags here alters the counts expected in damagedFiles_data().
RawTable sampleTable()
{
    RawTable t;
    t.fields = {{"NAME", 'C', 8}, {"QTY", 'N', 5, 1}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
    t.records = {rec(' ', "Alpha", "1.5", "20240229", 'T'),
                 rec('*', "Gone", "2.0", "20240101", 'F'), rec(' ', "Bravo", "", "", '?'),
                 rec(' ', "Coral", "*****", "", ' ')};
    return t;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Renaming one of a pair without the
// other leaves the test without its rows.
class TestDbfFormat : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFieldType();
    void roundTrip_data();
    void roundTrip();
    void refusesWhatFieldCannotHold_data();
    void refusesWhatFieldCannotHold();
    void tooLongInUtf8Bytes_data();
    void tooLongInUtf8Bytes();
    void headerWrittenAsDbaseDoes();
    void codePage_data();
    void codePage();
    void damagedFiles_data();
    void damagedFiles();
    void otherIndexFilesLeftUntouched();
};

void TestDbfFormat::readsEveryFieldType()
{
    StoreFixture fx;
    fx.writeFile("ITEMS.DBF", sampleTable().file());
    auto c = fx.open()->openTable("items");
    // Three, not four: the deleted record is left out of the count as well as the walk.
    QCOMPARE(c->recordCount(), 3);
    QCOMPARE(c->field("NAME"), Value("Alpha"));
    QCOMPARE(c->field("QTY"), Value(1.5));
    QCOMPARE(c->field("WHEN"), Value("2024-02-29"));
    QCOMPARE(c->field("OK"), Value("T"));
    c->moveNext(); // the deleted record is skipped
    QCOMPARE(c->field("NAME"), Value("Bravo"));
    QVERIFY(c->field("QTY").isNull()); // blank
    QVERIFY(c->field("WHEN").isNull());
    QVERIFY(c->field("OK").isNull()); // '?'
    c->moveNext();
    QVERIFY(c->field("QTY").isNull()); // asterisks: an overflowed number
}

void TestDbfFormat::roundTrip_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read"); // as text

    QTest::newRow("text") << "NAME"
                          << "Alpha"
                          << "Alpha";
    QTest::newRow("text at full width") << "NAME"
                                        << "ABCDEFGH"
                                        << "ABCDEFGH";
    QTest::newRow("text accented") << "NAME"
                                   << "Café Ñü"
                                   << "Café Ñü";
    QTest::newRow("text empty") << "NAME"
                                << ""
                                << "";
    QTest::newRow("number") << "QTY"
                            << "42"
                            << "42";
    QTest::newRow("number with decimal") << "QTY"
                                         << "2.5"
                                         << "2.5";
    QTest::newRow("negative number") << "QTY"
                                     << "-7.2"
                                     << "-7.2";
    // QTY has one decimal, so 1.26 cannot be kept exactly and is stored as 1.3.
    QTest::newRow("number rounded to its decimals") << "QTY"
                                                    << "1.26"
                                                    << "1.3";
    QTest::newRow("date") << "WHEN"
                          << "1999-12-31"
                          << "1999-12-31";
    QTest::newRow("logical true") << "OK"
                                  << "T"
                                  << "T";
    // N is accepted as a way to say no but comes back as F, so the text read can differ from the
    // text written.
    QTest::newRow("logical no") << "OK"
                                << "N"
                                << "F";
}

void TestDbfFormat::roundTrip()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QFETCH(QString, read);
    StoreFixture fx;
    RawTable t = sampleTable();
    // Leaves a sound table with no records, so the one added below is the only one, and the cursor
    // opened afterwards reads it without any search.
    t.records.clear();
    fx.writeFile("ITEMS.DBF", t.file());
    {
        // The inner scope ends this cursor before the table is opened again, so the value compared
        // below is read through a second cursor and not from the one that wrote it.
        auto c = fx.open()->openTable("ITEMS");
        c->addNew();
        // Numbers go in through the double overload; the other types are passed as text.
        if (field == "QTY")
            c->setField("QTY", written.toDouble());
        else
            c->setField(field.toStdString(), written.toStdString());
        c->update();
    }
    auto c = fx.open()->openTable("ITEMS");
    QCOMPARE(QString::fromStdString(c->text(field.toStdString())), read);
    // The record is exactly as long as the layout says, and the file still ends in 0x1A.
    const QByteArray bytes = fx.readFile("ITEMS.DBF");
    // With one record this is 32 + 128 + 1 + 23 + 1 = 185 bytes. A padding mistake in the writer
    // shows up here even when the value itself reads back correctly.
    QCOMPARE(bytes.size(), 32 + 4 * 32 + 1 + t.recordLength() + 1);
    QCOMPARE(bytes.back(), char(0x1A));
}

void TestDbfFormat::refusesWhatFieldCannotHold_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("asNumber");

    // Nine letters for a field of eight.
    QTest::newRow("text too long") << "NAME"
                                   << "ABCDEFGHI" << false;
    QTest::newRow("too long in bytes, not characters") << "NAME"
                                                       << "日" << false;
    // The sample table's language byte 0x03 means Windows-1252, which has no Greek capital omega.
    QTest::newRow("character outside the code page") << "NAME"
                                                     << "Ωmega" << false;
    // Six digits cannot fit a width of 5, even with the decimal dropped.
    QTest::newRow("number too wide") << "QTY"
                                     << "123456" << true;
    QTest::newRow("huge number") << "QTY"
                                 << "9e99" << true;
    QTest::newRow("text that is no number") << "QTY"
                                            << "abc" << false;
    QTest::newRow("no date") << "WHEN"
                             << "yesterday" << false;
    QTest::newRow("no logical") << "OK"
                                << "maybe" << false;
}

// The refusal must come from setField() itself, since update() is not called. The message has to
// name the field, and the file must stay byte for byte as it was.
void TestDbfFormat::refusesWhatFieldCannotHold()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, asNumber);
    StoreFixture fx;
    fx.writeFile("ITEMS.DBF", sampleTable().file());
    const QByteArray before = fx.readFile("ITEMS.DBF");
    auto db = fx.open();
    auto c = db->openTable("ITEMS");
    c->edit();
    try {
        if (asNumber)
            c->setField(field.toStdString(), value.toDouble());
        else
            c->setField(field.toStdString(), value.toStdString());
        QFAIL("the value was accepted");
    } catch (const StoreError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("field " + field), e.what());
    }
    // Ends the edit begun above, so the byte comparison that follows covers both the refused value
    // and the abandoned edit.
    c->cancelUpdate();
    QCOMPARE(fx.readFile("ITEMS.DBF"), before);
}

void TestDbfFormat::tooLongInUtf8Bytes_data()
{
    QTest::addColumn<QString>("cpg");
    QTest::addColumn<int>("letters");     // "É" times this, each two bytes in UTF-8
    QTest::addColumn<QString>("message"); // empty: stored
    // 20 letters take exactly 40 bytes, the most the field can hold; one more letter tips the next
    // row over.
    QTest::newRow("UTF-8, fits in bytes") << "UTF-8" << 20 << "";
    QTest::newRow("UTF-8, 21 letters in 42 bytes")
        << "UTF-8" << 21
        << "(at most 40 bytes in UTF-8, the table's code page; this text takes 42)";
    QTest::newRow("Windows-1252 counts characters") << "1252" << 41 << "(at most 40 characters)";
}

// A 21-letter name fits a 40-character box, but not 40 bytes of UTF-8: the refusal says so.
void TestDbfFormat::tooLongInUtf8Bytes()
{
    QFETCH(QString, cpg);
    QFETCH(int, letters);
    QFETCH(QString, message);
    StoreFixture fx;
    RawTable t;
    t.fields = {{"NAME", 'C', 40}};
    // No language byte, so the .cpg file alone decides the code page and no conflict between the
    // two can arise.
    t.language = 0;
    t.records = {" " + QByteArray(40, ' ')};
    fx.writeFile("WORDS.dbf", t.file());
    fx.writeFile("WORDS.cpg", cpg.toUtf8());
    auto c = fx.open()->openTable("WORDS");
    const std::string value = QString(letters, QChar(0xC9)).toStdString();
    c->edit();
    // Both calls sit in the try block, so the text may be refused when it is set or when the
    // record is saved. An empty message means that no exception is allowed; otherwise reaching the
    // line after update() is the failure.
    try {
        c->setField("NAME", value);
        c->update();
        QVERIFY2(message.isEmpty(), "a text too long was stored");
        QCOMPARE(c->text("NAME"), value);
    } catch (const StoreError& e) {
        QVERIFY2(!message.isEmpty() && QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

// Here the engine creates the table itself, and its bytes are checked at fixed offsets. The file
// is read while the cursor is still open, so the header count and end marker must already be on
// disk after each added record.
void TestDbfFormat::headerWrittenAsDbaseDoes()
{
    StoreFixture fx;
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    StoreFixture::addBand(*c, "0000000000", "Alpha");
    StoreFixture::addBand(*c, "0000000001", "Bravo");
    const QByteArray b = fx.readFile("BANDS.dbf");
    QCOMPARE(b[0], char(0x03));
    QCOMPARE(int(static_cast<unsigned char>(b[1])), QDate::currentDate().year() - 1900);
    QCOMPARE(b.mid(4, 4), le32(2));
    const int fields = 6;
    QCOMPARE(b.mid(8, 2), le16(32 + 32 * fields + 1));
    // The deletion flag plus six field widths: 1 + 10 + 40 + 80 + 2 + 10 + 2 = 145, the record
    // size used in the file size check below.
    QCOMPARE(b.mid(10, 2), le16(1 + 10 + 40 + 80 + 2 + 10 + 2));
    QCOMPARE(b[32 + 32 * fields], char(0x0D));
    // The explicit length keeps the zero bytes, which would otherwise end the string after
    // BANDKEY.
    QCOMPARE(b.mid(32, 11), QByteArray("BANDKEY\0\0\0\0", 11));
    QCOMPARE(b[32 + 11], 'C');
    const int first = 32 + 32 * fields + 1;
    // One space for a live record, the ten-digit key, then Alpha padded with 35 spaces to the
    // 40-byte name.
    QCOMPARE(b.mid(first, 1 + 10 + 40), QByteArray(" 0000000000Alpha") + QByteArray(35, ' '));
    // 225 header bytes, two records of 145 and the end marker: 516 in all.
    QCOMPARE(b.size(), first + 2 * 145 + 1);
    QCOMPARE(b.back(), char(0x1A));
}

void TestDbfFormat::codePage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("cpg"); // empty: none
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("read");

    QTest::newRow("1252 by language byte 0x57") << 0x57 << "" << QByteArray("Caf\xE9") << "Café";
    QTest::newRow("no language byte: 1252") << 0x00 << "" << QByteArray("\x80uro") << "€uro";
    QTest::newRow("no language byte, UTF-8 .cpg")
        << 0x00 << "UTF-8" << QByteArray("Caf\xC3\xA9") << "Café";
    QTest::newRow(".cpg naming 1251") << 0x00 << "1251" << QByteArray("\xC4\xE0") << "Да";
    QTest::newRow("866 by language byte") << 0x65 << "" << QByteArray("\x84\xA0") << "Да";
    // The GIS convention: GDAL writes by the .cpg file, so it is what the bytes are in.
    QTest::newRow(".cpg wins over the language byte")
        << 0x03 << "UTF-8" << QByteArray("\xC3\xA9t\xC3\xA9") << "été";
    QTest::newRow(".cpg and language byte agree")
        << 0x57 << "1252" << QByteArray("\xE9t\xE9") << "été";
}

void TestDbfFormat::codePage()
{
    QFETCH(int, language);
    QFETCH(QString, cpg);
    QFETCH(QByteArray, stored);
    QFETCH(QString, read);
    StoreFixture fx;
    RawTable t;
    t.fields = {{"NAME", 'C', 8}};
    t.language = char(language);
    t.records = {" " + stored.leftJustified(8, ' ')};
    // The table and its .cpg file are written with names in different case, so on a case-sensitive
    // file system the engine must match them regardless of case. The newline after the .cpg text
    // must be tolerated as well.
    fx.writeFile("WORDS.DBF", t.file());
    if (!cpg.isEmpty())
        fx.writeFile("words.CPG", cpg.toUtf8() + "\n");
    auto db = fx.open();
    auto c = db->openTable("WORDS");
    QCOMPARE(QString::fromStdString(c->text("NAME")), read);
    // Only a disagreement between the two is worth a warning.
    const auto byByte = store::CodePage::byLanguageByte(std::uint8_t(language));
    const auto byCpg = store::CodePage::byCpgText(cpg.toStdString());
    // Both lookups must give a page, and the pages must differ. Language byte 0x03 with a UTF-8
    // .cpg is such a case; 0x57 with 1252 is not, as both mean the same page.
    const bool disagree = byByte && byCpg && byByte->number() != byCpg->number();
    bool warned = false;
    for (const auto& w : db->warnings())
        warned = warned || QString::fromStdString(w).contains(QStringLiteral(".cpg file"));
    QCOMPARE(warned, disagree);
    // Writing goes back through the same code page.
    c->edit();
    c->setField("NAME", read.toStdString());
    c->update();
    // The offset skips the header, one descriptor, the terminator and the deletion flag: 32 + 32 +
    // 1 + 1 = 66. Only the text's own bytes are compared, not the padding.
    QCOMPARE(fx.readFile("WORDS.DBF").mid(32 + 32 + 1 + 1, stored.size()), stored);
}

void TestDbfFormat::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records"); // -1: a clear error
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("message"); // part of the error or of a warning; empty: none expected

    const RawTable t = sampleTable(); // 4 records, one deleted: 3 live
    const QByteArray head = t.header();
    const QByteArray desc = t.descriptors();
    const QByteArray body = t.body();
    const int hl = 32 + 32 * 4 + 1;

    QTest::newRow("sound") << t.file() << 3 << "Alpha"
                           << "";
    QTest::newRow("count beyond the file")
        << t.header(-1, 9) + desc + char(0x0D) + body + char(0x1A) << 3 << "Alpha"
        << "counts 9 records";
    QTest::newRow("count zero") << t.header(-1, 0) + desc + char(0x0D) + body + char(0x1A) << 0
                                << ""
                                << "beyond the 0 records";
    // The first two records are Alpha and the deleted Gone, so one live record remains; the two
    // after them are reported, not read.
    QTest::newRow("count short of the data")
        << t.header(-1, 2) + desc + char(0x0D) + body + char(0x1A) << 1 << "Alpha"
        << "beyond the 2 records";
    QTest::newRow("header length one too long")
        << t.header(hl + 1) + desc + char(0x0D) + char(0) + body + char(0x1A) << 3 << "Alpha"
        << "";
    // The header claims 160, where the terminator sits. Taken literally, 0x0D would become the
    // first deletion flag and every record would shift by one byte, so the reader has to start at
    // 161 instead.
    QTest::newRow("header length one too short")
        << t.header(hl - 1) + desc + char(0x0D) + body + char(0x1A) << 3 << "Alpha"
        << "one byte short";
    // Claims 160 like the row before, but here that is correct, as Alpha's flag stands at that
    // offset. Only the byte found there tells the two cases apart.
    QTest::newRow("no terminator") << t.header(hl - 1) + desc + body + char(0x1A) << 3 << "Alpha"
                                   << "terminator";
    QTest::newRow("extra zero after terminator")
        << t.header(hl + 1) + desc + char(0x0D) + char(0) + body + char(0x1A) << 3 << "Alpha"
        << "";
    // With records of 10 bytes, NAME takes offsets 1 to 8 and QTY would need 9 to 13, beyond the
    // end.
    QTest::newRow("field past the record")
        << t.header(-1, 0xFFFFFFFF, 10) + desc + char(0x0D) + body << -1 << ""
        << "runs past the record length";
    QTest::newRow("record length zero")
        << t.header(-1, 0xFFFFFFFF, 0) + desc + char(0x0D) + body << -1 << ""
        << "record length of 0";
    QTest::newRow("garbage in address bytes")
        << head + t.descriptors(true) + char(0x0D) + body + char(0x1A) << 3 << "Alpha"
        << "";
    QTest::newRow("no end marker") << head + desc + char(0x0D) + body << 3 << "Alpha"
                                   << "";
    // Records are 23 bytes long, so offset 46 is the flag of the third record, Bravo. Reading
    // stops there, leaving Alpha live and Gone deleted, although more data follows.
    QTest::newRow("end marker in a flag's place")
        << head + desc + char(0x0D) + body.left(qsizetype(2) * 23) + char(0x1A) +
               body.mid(qsizetype(2) * 23 + 1) + char(0x1A)
        << 1 << "Alpha"
        << "end-of-file marker";
    // Three whole records and 5 bytes of the fourth. Coral is dropped, which leaves Alpha and
    // Bravo.
    QTest::newRow("torn last record")
        << t.header() + desc + char(0x0D) + body.left(3 * 23 + 5) << 2 << "Alpha"
        << "counts 4 records";
    QTest::newRow("header only") << head.left(20) << -1 << ""
                                 << "too short";
    // 200 bytes are enough for a header, so the refusal rests on the content and not on the size.
    QTest::newRow("not a table") << QByteArray(200, 'x') << -1 << ""
                                 << "not a dBASE III table";
    QTest::newRow("header length past file") << t.header(5000) + desc + char(0x0D) << -1 << ""
                                             << "past the end";
    RawTable wide = t;
    wide.fields[1].width = 30;
    // Rebuilt by hand because rec() would cut the number to 5 characters. The length is 9 + 30 + 9
    // = 48, which matches the widened fields.
    wide.records = {QByteArray(" Alpha   ") + QByteArray("1").rightJustified(30) + "20240229T"};
    QTest::newRow("numeric value too wide") << wide.file() << 1 << "Alpha"
                                            << "";
    RawTable twoDigit = t;
    twoDigit.yearByte = 25;
    QTest::newRow("date byte of 25") << twoDigit.file() << 3 << "Alpha"
                                     << "";
    RawTable lang = t;
    lang.language = 0x57;
    QTest::newRow("language byte 0x57") << lang.file() << 3 << "Alpha"
                                        << "";
    lang.language = 0x00;
    QTest::newRow("language byte 0x00") << lang.file() << 3 << "Alpha"
                                        << "";
    RawTable oddType = t;
    oddType.fields[3].type = 'G';
    QTest::newRow("unknown field type") << oddType.file() << 3 << "Alpha"
                                        << "read as plain text";
    RawTable memo = t;
    memo.fields[3].type = 'M';
    QTest::newRow("memo field without its .dbt") << memo.file() << 3 << "Alpha"
                                                 << "no memo file ITEMS.dbt";
    RawTable noName = t;
    noName.fields[0].name = "";
    QTest::newRow("field without a name") << noName.file() << -1 << ""
                                          << "has no name";
}

// Runs two kinds of rows. A negative count expects openTable() to throw, with a message naming
// both the problem and the file. Otherwise the table must open, give the same number of records by
// count and by walking, and report the damage as a warning.
void TestDbfFormat::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, firstName);
    QFETCH(QString, message);
    StoreFixture fx;
    fx.writeFile("ITEMS.DBF", bytes);
    auto db = fx.open();
    if (records < 0) {
        try {
            db->openTable("ITEMS");
            QFAIL("the damaged table opened");
        } catch (const StoreError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains("ITEMS.DBF"), e.what());
        }
        return;
    }
    auto c = db->openTable("ITEMS");
    QCOMPARE(c->recordCount(), records);
    int walked = 0;
    for (c->setIndex(""); !c->eof(); c->moveNext()) {
        // Checked inside the loop, so a row with no records never compares firstName.
        if (walked == 0)
            QCOMPARE(QString::fromStdString(c->text("NAME")), firstName);
        // The values are not compared; what matters is that reading blanks, asterisks or a very
        // wide number does not throw.
        c->field("QTY");
        c->field("WHEN");
        ++walked;
    }
    QCOMPARE(walked, records);
    QString warnings;
    for (const auto& w : db->warnings())
        warnings += QString::fromStdString(w) + "\n";
    // Rows without a message still accept a warning that mentions ITEMS if the collected text
    // contains "longer than".
    if (message.isEmpty())
        QVERIFY2(!warnings.contains("ITEMS") || warnings.contains("longer than"),
                 qPrintable(warnings));
    else
        QVERIFY2(warnings.contains(message), qPrintable(warnings));
}

// Index and settings files belonging to other programs may lie beside the tables, even under the
// same base name. Adding a record and choosing an index must neither update nor replace them, so
// their contents are compared byte for byte afterwards.
void TestDbfFormat::otherIndexFilesLeftUntouched()
{
    StoreFixture fx;
    fx.writeFile("BANDS.NDX", "index of another program");
    fx.writeFile("COMPS.MDX", "another");
    fx.writeFile("BANDS.INF", "NDX1=BANDS.NDX\r\n");
    auto db = fx.open();
    auto c = db->openTable("BANDS");
    StoreFixture::addBand(*c, "0000000000", "Alpha");
    c->setIndex("BANDSNAM");
    QCOMPARE(fx.readFile("BANDS.NDX"), QByteArray("index of another program"));
    QCOMPARE(fx.readFile("COMPS.MDX"), QByteArray("another"));
    QCOMPARE(fx.readFile("BANDS.INF"), QByteArray("NDX1=BANDS.NDX\r\n"));
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDbfFormat)
#include "tst_dbfformat.moc"
