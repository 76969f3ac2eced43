// The import of artist names, without its window: reading, decoding, counting, writing.
#include "artists/BandImport.h"
#include "artists/BandKeyAllocator.h"
#include "artists/ImportLines.h"
#include "artists/frmBandEntry.h"
#include "compilations/FailingFileSystem.h"
#include "store/Cursor.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "support/TempCatalogue.h"
#include "ui/SharedValues.h"

#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>

namespace sc = store::schema;
using artists::BandImport;
using Outcome = artists::BandImport::Outcome;

// files_data() and files() pass an Outcome through QtTest's data table, which stores values by
// their meta-type, so the type has to be declared here at global scope before the first addColumn
// uses it.
Q_DECLARE_METATYPE(artists::BandImport::Outcome)

namespace
{

// Records each question as one line of text, the line as its message quotes it, and answers
// from a script (Yes while it lasts).
class ScriptedQuestions : public artists::ImportQuestions
{
public:
    QStringList asked;
    std::deque<bool> answers;
    // Kept by quoted() and checked by files(), to show that a line of millions of characters is
    // not carried whole up to the question.
    std::int64_t longestLine = 0; // of the lines handed to the questions

    // A false from the script stops the import at this line; the names before it stay written.
    bool continueWithNonPrintable(std::int64_t lineNumber, const QString& line) override
    {
        asked << QStringLiteral("non-printable %1: %2").arg(lineNumber).arg(quoted(line));
        return answer();
    }
    // This one informs and has no answer to give, so it takes nothing from the script: a row with
    // a long line needs no extra entry in answers.
    void tellTooLong(const QString& line, std::int64_t length) override
    {
        asked << QStringLiteral("too long %1: %2").arg(length).arg(quoted(line));
    }
    // Takes the next scripted answer. A line with both problems uses two, the non-printable one
    // first.
    bool continueAfterUnstorable(std::int64_t lineNumber, const QString& line) override
    {
        asked << QStringLiteral("unstorable %1: %2").arg(lineNumber).arg(quoted(line));
        return answer();
    }

private:
    // Measures the line as it was handed over, before quotedLine() shortens it, and counts
    // characters, not UTF-16 units.
    QString quoted(const QString& line)
    {
        longestLine = std::max(longestLine, artists::characterCount(line));
        return artists::quotedLine(line);
    }
    // An empty script means Yes, so a row lists answers just up to its last No. files() checks
    // that the script was used up, so a question that was expected but never asked fails the row.
    bool answer()
    {
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The key with the value n in the allocator's sequence: key(0) is "0000000000". n must not be
// negative, as the cast would turn it into a huge value.
QString key(int n)
{
    return QString::fromStdString(
        artists::BandKeyAllocator::keyText(static_cast<std::uint64_t>(n)));
}

// Takes its own copy to sort, for comparisons where the order of the records does not matter.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_BandImport : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after each test function and each data row, so no
    // row sees the names of another.
    void init();
    void cleanup();

    void files_data();
    void files();
    void namesCutToTheirBytes_data();
    void namesCutToTheirBytes();
    void newRecordsAreComplete();
    void keysFollowTheLines();
    void duplicatesAcrossTheWritersBatches();
    void notText_data();
    void notText();
    void looksBinary_data();
    void looksBinary();
    void unreadable_data();
    void unreadable();
    void countersPassSixteenBits();
    void writesInOneTransaction();
    void failedCommitIsNotCounted();
    void quotedLines();
    void lineSplitter_data();
    void lineSplitter();

private:
    // May be called again inside a test to replace the catalogue that init() opened.
    void useCatalogue(const QString& cpg); // "" for Windows-1252
    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("in.txt"));
    BandImport::Result import(const QString& path, ScriptedQuestions& questions);
    QStringList names() const;

    std::unique_ptr<testsupport::TempCatalogue> m_cat;
    std::unique_ptr<QTemporaryDir> m_files;
    // The same cursor is also put in the shared values as BandsTable; whoever replaces one must
    // replace the other.
    ui::CursorRef m_bands;
    std::unique_ptr<frmBandEntry> m_entry;
};

void tst_BandImport::init()
{
    useCatalogue(QString());
}

void tst_BandImport::useCatalogue(const QString& cpg)
{
    // init() has already opened a catalogue when a test calls this for another code page, so the
    // old one is taken down first.
    cleanup();
    // The shared values are cleared before the new catalogue is installed. Clearing them later
    // would leave import() without the CatalogueDb it dereferences.
    ui::shared() = ui::SharedValues{};
    m_cat = std::make_unique<testsupport::TempCatalogue>(cpg);
    QVERIFY(m_cat->isValid());
    m_cat->install();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    ui::shared().BandsTable = m_bands;
    m_entry = std::make_unique<frmBandEntry>();
}

// What uses the catalogue goes first: the form, the cursor, the shared references, then the
// catalogue itself. This also runs before the first catalogue exists, when the members are still
// empty, so releaseCursor() has to accept an empty reference.
void tst_BandImport::cleanup()
{
    m_entry.reset();
    ui::releaseCursor(m_bands);
    ui::shared() = ui::SharedValues{};
    m_cat.reset();
    m_files.reset();
}

// Writes the bytes exactly as given, with no translation of line ends, and returns the full path.
// The QFile closes as the function returns, so the content is on file before the import opens it.
// A failure ends the whole program, since a test running on a half-written file would say nothing.
QString tst_BandImport::writeFile(const QByteArray& content, const QString& name)
{
    QString path = m_files->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs one import as the form would: the reader gets the catalogue and the cursor, and hands its
// batches of names to the form's ImportWriteBatch. The catalogue comes from the shared values but
// the cursor from m_bands, so the two must belong together; a test that opens another catalogue
// has to renew both, and the form.
BandImport::Result tst_BandImport::import(const QString& path, ScriptedQuestions& questions)
{
    BandImport run(*ui::shared().CatalogueDb, *m_bands,
                   [this](const std::vector<QString>& names, std::vector<bool>& written) {
                       m_entry->ImportWriteBatch(names, written);
                   });
    return run.run(path, questions);
}

// Given without an index, the names come in the order the records were added. keysFollowTheLines()
// relies on that.
QStringList tst_BandImport::names() const
{
    return m_cat->texts(sc::Bands, sc::bands::BandName);
}

void tst_BandImport::files_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("onFile");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QList<qint64>>("counts"); // line number, read, written, duplicated
    QTest::addColumn<QStringList>("written");  // the names added, in any order

    const QStringList none;
    const QList<bool> yes;
    // The longest name that the field takes uncut in a Windows-1252 table, where one character is
    // one byte.
    const QString x40(40, QLatin1Char('x'));

    // Three lines, of which the empty one moves the line number but does not count as read: 3, 2,
    // 2, 0. The blanks around Queen are not stored.
    QTest::newRow("a name, an empty line, a name in blanks")
        << QByteArray("Abba\r\n\r\n  Queen  \r\n") << none << yes << none << Outcome::Done
        << QList<qint64>{3, 2, 2, 0} << QStringList{"Abba", "Queen"};
    QTest::newRow("the warning names the line counting empty ones")
        << QByteArray("Abba\r\n   \r\n  Qu\teen  \r\n") << none << yes
        << QStringList{"non-printable 3: Qu\teen"} << Outcome::Done << QList<qint64>{3, 2, 2, 0}
        << QStringList{"Abba", "Qu\teen"};
    // The second Abba repeats a name from this same file, not one that was on file before.
    QTest::newRow("one name twice")
        << QByteArray("Abba\r\nAbba\r\n") << none << yes << none << Outcome::Done
        << QList<qint64>{2, 2, 1, 1} << QStringList{"Abba"};
    // Names are compared without regard to case: both Abba and ABBA match the record on file, so
    // two are duplicated and Cher alone is written.
    QTest::newRow("a name on file, in other letters")
        << QByteArray("Abba\r\nABBA\r\nCher\r\n") << QStringList{"Abba"} << yes << none
        << Outcome::Done << QList<qint64>{3, 3, 1, 2} << QStringList{"Cher"};
    QTest::newRow("a tab, Yes") << QByteArray("Tab\there\r\n") << none << yes
                                << QStringList{"non-printable 1: Tab\there"} << Outcome::Done
                                << QList<qint64>{1, 1, 1, 0} << QStringList{"Tab\there"};
    // The refused line has been read, so read is 2, but it is neither written nor duplicated.
    // First was accepted before the question and stays; Last is never reached.
    QTest::newRow("a tab, No stops at once")
        << QByteArray("First\r\nTab\there\r\nLast\r\n") << none << QList<bool>{false}
        << QStringList{"non-printable 2: Tab\there"} << Outcome::Stopped
        << QList<qint64>{2, 2, 1, 0} << QStringList{"First"};
    // The warning is for anything beyond plain ASCII, so a correctly decoded letter with an accent
    // is asked about too.
    QTest::newRow("an accented letter in UTF-8")
        << QByteArray("Beyonc\xc3\xa9\n") << none << yes
        << QStringList{QString::fromUtf8("non-printable 1: Beyonc\xc3\xa9")} << Outcome::Done
        << QList<qint64>{1, 1, 1, 0} << QStringList{QString::fromUtf8("Beyonc\xc3\xa9")};
    QTest::newRow("an accented letter in Windows-1252")
        << QByteArray("Beyonc\xe9\r\n") << none << yes
        << QStringList{QString::fromUtf8("non-printable 1: Beyonc\xc3\xa9")} << Outcome::Done
        << QList<qint64>{1, 1, 1, 0} << QStringList{QString::fromUtf8("Beyonc\xc3\xa9")};
    QTest::newRow("invalid UTF-8 reads the whole file as Windows-1252")
        << QByteArray("Caf\xc3\xa9\nSch\xf6n\n") << none << yes
        << QStringList{QString::fromUtf8("non-printable 1: Caf\xc3\x83\xc2\xa9"),
                       QString::fromUtf8("non-printable 2: Sch\xc3\xb6n")}
        << Outcome::Done << QList<qint64>{2, 2, 2, 0}
        << QStringList{QString::fromUtf8("Caf\xc3\x83\xc2\xa9"), QString::fromUtf8("Sch\xc3\xb6n")};
    // Windows-1252 assigns no character to 81. It becomes the control character U+0081 and is
    // asked about, neither dropped nor replaced.
    QTest::newRow("Windows-1252 bytes without a character read as controls")
        << QByteArray("A\x81z\r\n") << none << QList<bool>{false}
        << QStringList{QString::fromUtf8("non-printable 1: A\xc2\x81z")} << Outcome::Stopped
        << QList<qint64>{1, 1, 0, 0} << none;
    // The literal is split because a hex escape takes in as many hex digits as follow, and all the
    // letters of Abba are hex digits.
    QTest::newRow("a byte-order mark is not part of the first name")
        << QByteArray("\xef\xbb\xbf"
                      "Abba\r\n")
        << none << yes << none << Outcome::Done << QList<qint64>{1, 1, 1, 0} << QStringList{"Abba"};
    // The message quotes the whole line and gives its full length of 45; the 40 characters are
    // what is stored. It needs no answer.
    QTest::newRow("a 45-character line")
        << (QByteArray(40, 'x') + "12345\r\n") << none << yes
        << QStringList{QStringLiteral("too long 45: ") + x40 + QStringLiteral("12345")}
        << Outcome::Done << QList<qint64>{1, 1, 1, 0} << QStringList{x40};
    QTest::newRow("a 40-character line is not too long")
        << (QByteArray(40, 'x') + "\r\n") << none << yes << none << Outcome::Done
        << QList<qint64>{1, 1, 1, 0} << QStringList{x40};
    QTest::newRow("an empty file") << QByteArray() << none << yes << none << Outcome::Done
                                   << QList<qint64>{0, 0, 0, 0} << none;
    // CR LF is one line end, then LF and CR make one each: three lines, none read.
    QTest::newRow("only line ends") << QByteArray("\r\n\n\r") << none << yes << none
                                    << Outcome::Done << QList<qint64>{3, 0, 0, 0} << none;
    QTest::newRow("CR, CRLF and LF each end a line")
        << QByteArray("Cr\rCrLf\r\nLf\nLast") << none << yes << none << Outcome::Done
        << QList<qint64>{4, 4, 4, 0} << QStringList{"Cr", "CrLf", "Lf", "Last"};
    QTest::newRow("LF then CR is two line ends")
        << QByteArray("A\n\rB\t\r") << none << yes << QStringList{"non-printable 3: B\t"}
        << Outcome::Done << QList<qint64>{3, 2, 2, 0} << QStringList{"A", "B\t"};
    // 65532 blanks and the three letters put CR at byte 65536 and LF at byte 65537. A reader
    // taking 65536 bytes at a time must remember the CR, or LF would count as another line and the
    // line number would be 3.
    QTest::newRow("CR LF split between two blocks")
        << (QByteArray(65532, ' ') + "Pad\r\nNext\r\n") << none << yes << none << Outcome::Done
        << QList<qint64>{2, 2, 2, 0} << QStringList{"Pad", "Next"};
    // Here the first byte of the letter is byte 65536 and its second starts the next block;
    // decoding each block by itself would break the letter.
    QTest::newRow("a UTF-8 letter split between two blocks")
        << (QByteArray(65535, ' ') + "\xc3\xa9t\r\n") << none << yes
        << QStringList{QString::fromUtf8("non-printable 1: \xc3\xa9t")} << Outcome::Done
        << QList<qint64>{1, 1, 1, 0} << QStringList{QString::fromUtf8("\xc3\xa9t")};
    // The reported length is that of the whole line, though the question gets little more than the
    // 100 characters it quotes.
    QTest::newRow("a line of 1,000,000 characters")
        << (QByteArray(1'000'000, 'x') + "\r\nAfter\r\n") << none << yes
        << QStringList{QStringLiteral("too long 1000000: ") + QString(100, QLatin1Char('x')) +
                       "..."}
        << Outcome::Done << QList<qint64>{2, 2, 2, 0} << QStringList{x40, "After"};
    // Only the first characters are kept; the rest is counted, and looked at for the warning.
    const QByteArray blanks(3'000'000, ' ');
    // The length is 200,000 letters, the tab and 100 letters: 200101, with the blanks at both ends
    // left out. The tab lies far behind the part that is quoted and must still raise the warning,
    // which comes before the message about the length.
    QTest::newRow("a line of 3,000,000 characters in blanks, a tab far along")
        << (blanks + QByteArray(200'000, 'y') + "\t" + QByteArray(100, 'z') + blanks + "\rAfter")
        << none << yes
        << QStringList{QStringLiteral("non-printable 1: ") + QString(100, QLatin1Char('y')) + "...",
                       QStringLiteral("too long 200101: ") + QString(100, QLatin1Char('y')) + "..."}
        << Outcome::Done << QList<qint64>{2, 2, 2, 0}
        << QStringList{QString(40, QLatin1Char('y')), "After"};
    // Blanks at the start of a line are skipped without being kept, so this line ends up empty: it
    // counts in the line number and not as read.
    QTest::newRow("a line of nothing but 2,000,000 blanks")
        << (blanks.left(2'000'000) + "\nAbba") << none << yes << none << Outcome::Done
        << QList<qint64>{2, 1, 1, 0} << QStringList{"Abba"};
    // One letter with an accent and 100 more make 101 characters. The quote shows the first 100
    // and dots, the table gets the first 40, and the 500 blanks count for nothing.
    QTest::newRow("101 characters with blanks after, in UTF-8")
        << (QByteArray("\xc3\xa9") + QByteArray(100, 'e') + QByteArray(500, ' ') + "\n") << none
        << yes
        << QStringList{QString::fromUtf8("non-printable 1: \xc3\xa9") + QString(99, 'e') + "...",
                       QString::fromUtf8("too long 101: \xc3\xa9") + QString(99, 'e') + "..."}
        << Outcome::Done << QList<qint64>{1, 1, 1, 0}
        << QStringList{QString::fromUtf8("\xc3\xa9") + QString(39, 'e')};
    // Omega has no place in Windows-1252. After Yes the line is skipped: it counts as read but as
    // neither written nor duplicated, hence 2, 2, 1, 0.
    QTest::newRow("a letter the table cannot store, go on")
        << QByteArray("\xce\xa9mega\nAbba\n") << none << yes
        << QStringList{QString::fromUtf8("non-printable 1: \xce\xa9mega"),
                       QString::fromUtf8("unstorable 1: \xce\xa9mega")}
        << Outcome::Done << QList<qint64>{2, 2, 1, 0} << QStringList{"Abba"};
    // The first answer lets the non-printable letter pass, the second stops at the unstorable one,
    // so Abba is not read.
    QTest::newRow("a letter the table cannot store, stop")
        << QByteArray("\xce\xa9mega\nAbba\n") << none << QList<bool>{true, false}
        << QStringList{QString::fromUtf8("non-printable 1: \xce\xa9mega"),
                       QString::fromUtf8("unstorable 1: \xce\xa9mega")}
        << Outcome::Stopped << QList<qint64>{1, 1, 0, 0} << none;
    // The name is cut to 40 characters before it is tested for storing, and Omega is the 41st. So
    // there is no question about an unstorable letter, though the other two messages still see it.
    QTest::newRow("a letter the table cannot store, past the cut")
        << (QByteArray(40, 'x') + "\xce\xa9\n") << none << yes
        << QStringList{QStringLiteral("non-printable 1: ") + x40 + QString::fromUtf8("\xce\xa9"),
                       QStringLiteral("too long 41: ") + x40 + QString::fromUtf8("\xce\xa9")}
        << Outcome::Done << QList<qint64>{1, 1, 1, 0} << QStringList{x40};
}

void tst_BandImport::files()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, onFile);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(Outcome, outcome);
    QFETCH(QList<qint64>, counts);
    QFETCH(QStringList, written);

    // The names on file take the keys from 0 upward without gaps.
    for (int i = 0; i < onFile.size(); ++i)
        m_cat->addBand(key(i), onFile[i]);
    ScriptedQuestions questions;
    questions.answers.assign(answers.begin(), answers.end());
    const BandImport::Result r = import(writeFile(content), questions);

    QCOMPARE(r.outcome, outcome);
    // Holds for the empty file and the stopped imports too: started is true once the file has been
    // accepted as text.
    QVERIFY(r.started);
    QCOMPARE(questions.asked, asked);
    // An answer left over means that fewer questions were asked than the row expects.
    QVERIFY(questions.answers.empty());
    // One character beyond the quoted ones is allowed, as it takes that one to know that dots must
    // follow.
    QVERIFY2(questions.longestLine <= artists::QuotedLineLimit + 1,
             "more of a line was kept than its messages show");
    const QList<qint64> got{r.counts.lineNumber, r.counts.read, r.counts.written,
                            r.counts.duplicated};
    QCOMPARE(got, counts);
    QCOMPARE(sorted(names()), sorted(onFile + written));
    // Whatever the outcome, stopped or done, the import must not leave its transaction open.
    QVERIFY(!ui::shared().CatalogueDb->inTransaction());
}

void tst_BandImport::namesCutToTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("length");     // in characters; above 40, or over 40 bytes: announced
    QTest::addColumn<QByteArray>("cut"); // what is stored
    const QByteArray e = "\xc3\xa9";     // two bytes
    const QByteArray euro = "\xe2\x82\xac";
    const QByteArray guitar = "\xf0\x9f\x8e\xb8"; // four bytes, two UTF-16 units
    // Twice two bytes and 38 letters are 42 bytes, so two letters go although there are just 40
    // characters.
    QTest::newRow("40 characters, 42 bytes")
        << (e + e + QByteArray(38, 'x')) << 40 << (e + e + QByteArray(36, 'x'));
    // The euro sign would fill bytes 39 to 41, so it is dropped whole. The y after it is dropped
    // as well, although it would fit: a name is cut, not filled up.
    QTest::newRow("a three-byte character across the 40th byte")
        << (QByteArray(38, 'x') + euro + "y") << 40 << QByteArray(38, 'x');
    // 37 letters and four bytes make 41. The announced length is 38, as the sign is one character
    // even though it takes two UTF-16 units.
    QTest::newRow("a four-byte character across the 40th byte")
        << (QByteArray(37, 'x') + guitar) << 38 << QByteArray(37, 'x');
    // Exactly 40 bytes, so nothing is cut and no message about the length is expected.
    QTest::newRow("20 two-byte characters fit exactly") << e.repeated(20) << 20 << e.repeated(20);
    // Both limits are passed: 45 characters in 46 bytes. The cut leaves two bytes and 38 letters,
    // 40 bytes but 39 characters.
    QTest::newRow("45 characters") << (e + QByteArray(44, 'x')) << 45 << (e + QByteArray(38, 'x'));
}

// In a UTF-8 table the name field's 40 holds bytes: a name that does not fit is announced and
// stored cut at a character's boundary, and the import goes on.
void tst_BandImport::namesCutToTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(int, length);
    QFETCH(QByteArray, cut);
    // Replaces the Windows-1252 catalogue from init(); import() then picks up the new one.
    useCatalogue(QStringLiteral("UTF-8"));
    const QString text = QString::fromUtf8(name);
    ScriptedQuestions questions;
    const BandImport::Result r = import(writeFile(name + "\r\nAfter\r\n"), questions);
    QCOMPARE(r.outcome, Outcome::Done);
    // The name in each row has a character beyond ASCII, so this question always comes first.
    QStringList asked{QStringLiteral("non-printable 1: ") + text};
    // The length announced is in characters even when the bytes are what did not fit, so it can be
    // 40 or less.
    if (cut != name)
        asked << QStringLiteral("too long %1: ").arg(length) + text;
    QCOMPARE(questions.asked, asked);
    QCOMPARE(r.counts.written, 2);
    QCOMPARE(sorted(names()), sorted({QString::fromUtf8(cut), QStringLiteral("After")}));
}

void tst_BandImport::newRecordsAreComplete()
{
    // Keys 0 and 2 are taken, so One fills the gap at 1 and Two gets 3. Read through the key
    // index, the new names therefore stand between and after the old ones.
    m_cat->addBand(key(0), "Old");
    m_cat->addBand(key(2), "Older");
    ScriptedQuestions questions;
    const auto r = import(writeFile("One\nTwo\n"), questions);
    QCOMPARE(r.counts.written, std::int64_t{2});
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey, sc::bands::KeyIndex),
             (QStringList{key(0), key(1), key(2), key(3)}));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName, sc::bands::KeyIndex),
             (QStringList{"Old", "One", "Older", "Two"}));
    // Fields the import has no value for must read as empty text in the new records, as they do in
    // the old ones.
    for (auto field : {sc::bands::BandDtls, sc::bands::Link1Key, sc::bands::Link1Dtls})
        QCOMPARE(m_cat->texts(sc::Bands, field), (QStringList{"", "", "", ""}));
}

// The records are written in the order of the lines, each with the lowest key free by then:
// gaps first, a key that a row still names passed over.
void tst_BandImport::keysFollowTheLines()
{
    // Keys 0, 2 and 5 are on file and 1 is withheld by the row, so Zappa gets 3, Beatles 4 and
    // Cream 6. The lines abba, ZAPPA and beatles with its blanks are duplicates: the first of a
    // record on file, the others of names new in this import.
    m_cat->addBand(key(0), "Old");
    m_cat->addBand(key(2), "Abba");
    m_cat->addBand(key(5), "Older");
    m_cat->addCompTrk("C1", key(1), 1); // a deleted artist's key, still named
    ScriptedQuestions questions;
    const auto r =
        import(writeFile("Zappa\nabba\nBeatles\nZAPPA\n\nCream\nbeatles  \n"), questions);
    QCOMPARE(r.counts.written, std::int64_t{3});
    QCOMPARE(r.counts.duplicated, std::int64_t{3});
    // Read without an index, so this shows the order of writing; an import that sorted its batch
    // by name would put Beatles before Zappa.
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName),
             (QStringList{"Old", "Abba", "Older", "Zappa", "Beatles", "Cream"}));
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey),
             (QStringList{key(0), key(2), key(5), key(3), key(4), key(6)}));
}

// More lines than the writer takes at once: a name is a duplicate of one written in an earlier
// batch, and the keys run on from batch to batch.
void tst_BandImport::duplicatesAcrossTheWritersBatches()
{
    // Lines before late run through 30000 names again and again; the lines from late on repeat 100
    // other names. That makes 30000 + 100 = 30100 records. The figure depends on late being at
    // least 30000, so PendingLimit must not fall below 29500 without changing this test.
    const int lines = static_cast<int>(BandImport::PendingLimit) + 5000;
    const int late = static_cast<int>(BandImport::PendingLimit) + 500; // past the first batch
    QByteArray content;
    QStringList expectedNames, expectedKeys;
    for (int i = 0; i < lines; ++i) {
        const QByteArray name = i < late ? "Name " + QByteArray::number(i % 30000)
                                         : "Late " + QByteArray::number(i % 100);
        content += name + "\n";
        // The first appearance of each name, in line order: the first round of Name lines and the
        // first hundred Late lines.
        if (i < 30000 || (i >= late && i < late + 100))
            expectedNames << QString::fromLatin1(name);
    }
    // The table starts empty, so the keys must run from 0 without a gap, also where one batch ends
    // and the next begins.
    for (int i = 0; i < expectedNames.size(); ++i)
        expectedKeys << key(i);
    ScriptedQuestions questions;
    const auto r = import(writeFile(content), questions);
    QCOMPARE(r.counts.written, std::int64_t{30100});
    QCOMPARE(r.counts.duplicated, std::int64_t{lines - 30100});
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandName), expectedNames);
    QCOMPARE(m_cat->texts(sc::Bands, sc::bands::BandKey), expectedKeys);
}

void tst_BandImport::notText_data()
{
    // The rows carry just a kind, because QtTest calls this function before init(), when there is
    // no catalogue whose table file could be named.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a table file") << "table";
    QTest::newRow("a picture") << "picture";
    QTest::newRow("text in UTF-16") << "utf16";
}

// Refused before any line is read, so nothing is asked and nothing written.
void tst_BandImport::notText()
{
    QFETCH(QString, kind);
    // The record is there to show that nothing changes: the UTF-16 text also holds Queen, which
    // must not turn up afterwards.
    m_cat->addBand(key(0), "Abba");
    QString path;
    if (kind == "table") {
        path = m_cat->path() + QStringLiteral("/BANDS.dbf");
        // On a file system that tells capitals from small letters the extension matters, so both
        // spellings are tried.
        if (!QFile::exists(path))
            path = m_cat->path() + QStringLiteral("/BANDS.DBF");
        QVERIFY(QFile::exists(path));
    } else if (kind == "picture") {
        static const char header[] =
            "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";
        // The length is passed because the header holds NUL bytes, at which a plain conversion
        // would stop; the 1 taken off is the literal's own end.
        QByteArray png(header, sizeof header - 1);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(5);
        for (int i = 0; i < 4000; ++i)
            png += static_cast<char>(random());
        path = writeFile(png, "x.png");
    } else {
        const QString text = QStringLiteral("Abba\r\nQueen\r\n");
        // The text's own two-byte units are written as raw bytes, without a byte-order mark. In
        // plain letters one byte of each pair is NUL, and that is all there is to recognise the
        // encoding by.
        path = writeFile(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
                         "utf16.txt");
    }
    ScriptedQuestions questions;
    const auto r = import(path, questions);
    QCOMPARE(r.outcome, Outcome::NotText);
    QVERIFY(!r.started);
    QVERIFY(questions.asked.isEmpty());
    QCOMPARE(names(), QStringList{"Abba"});
}

// The rows hold the rule from both sides: a single NUL is not enough even among seven bytes, while
// two are, provided they make up one byte in a thousand or more. 2 in 2000 is binary, 2 in 3000 is
// not.
void tst_BandImport::looksBinary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::newRow("text") << QByteArray("Abba\r\nQueen\r\n") << false;
    // The length is given because the text would otherwise end at its NUL.
    QTest::newRow("one stray NUL") << QByteArray("Ab\0ba\r\n", 7) << false;
    QTest::newRow("two NULs in a short file") << QByteArray("A\0b\0", 4) << true;
    QTest::newRow("two NULs in 3000 bytes")
        << (QByteArray(2998, 'a') + QByteArray(2, '\0')) << false;
    QTest::newRow("one NUL in a thousand") << (QByteArray(1998, 'a') + QByteArray(2, '\0')) << true;
}

void tst_BandImport::looksBinary()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, binary);
    QCOMPARE(
        artists::ImportFile::looksBinary(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        binary);
}

void tst_BandImport::unreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // This reason is the system's own text for a missing file; the other two are worded by the
    // import.
    QTest::newRow("no such file") << "missing"
                                  << "No such file or directory";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("a pipe, which would wait for a writer") << "fifo"
                                                           << "it is not a regular file";
}

void tst_BandImport::unreadable()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // For the missing file this path is simply never created; the pipe is made at the same path.
    QString path = m_files->filePath(QStringLiteral("x.txt"));
    if (kind == "folder")
        path = m_files->path();
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    ScriptedQuestions questions;
    const auto r = import(path, questions);
    QCOMPARE(r.outcome, Outcome::Unreadable);
    QCOMPARE(r.reason, reason);
    QVERIFY(!r.started);
    QVERIFY(names().isEmpty());
}

void tst_BandImport::countersPassSixteenBits()
{
    QByteArray content;
    for (int i = 0; i < 40000; ++i)
        content += "Abba\n\n";
    content += "Last\t\n";
    ScriptedQuestions questions;
    const auto r = import(writeFile(content), questions);
    QCOMPARE(questions.asked, QStringList{"non-printable 80001: Last\t"});
    QCOMPARE(r.counts.lineNumber, std::int64_t{80001});
    QCOMPARE(r.counts.read, std::int64_t{40001});
    QCOMPARE(r.counts.written, std::int64_t{2});
    QCOMPARE(r.counts.duplicated, std::int64_t{39999});
}

// The flushes do not grow with the names: one commit at the end, one more per question.
void tst_BandImport::writesInOneTransaction()
{
    // Runs a whole import, answering Yes throughout, and returns how much the catalogue's flush
    // counter rose meanwhile.
    auto flushesFor = [&](const QByteArray& content) {
        const std::uint64_t before = ui::shared().CatalogueDb->flushCount();
        ScriptedQuestions questions;
        import(writeFile(content), questions);
        return ui::shared().CatalogueDb->flushCount() - before;
    };
    QByteArray few, many, asking;
    for (int i = 0; i < 3; ++i)
        few += "Few " + QByteArray::number(i) + "\n";
    for (int i = 0; i < 2000; ++i) {
        many += "Many " + QByteArray::number(i) + "\n";
        asking += "Asking " + QByteArray::number(i) + (i == 1000 ? "\t\n" : "\n");
    }
    flushesFor("Warm\n"); // the first commit also makes files that later ones find made
    const std::uint64_t one = flushesFor(few);
    QVERIFY(one > 0);
    // 2000 names must cost exactly as many flushes as three.
    QCOMPARE(flushesFor(many), one);
    // The names before the question are committed before it is asked, the rest at the end: two
    // commits, twice the flushes.
    QCOMPARE(flushesFor(asking), 2 * one);
    // 1 + 3 + 2000 + 2000: the four imports went into the same table.
    QCOMPARE(m_cat->count(sc::Bands), 4004LL);
}

// A commit that fails is rolled back whole: its names are not counted as written; those
// committed before a question stay.
void tst_BandImport::failedCommitIsNotCounted()
{
    auto failing = std::make_shared<testcompilations::FailingFileSystem>();
    failing->failingTable = "BANDS";
    store::Catalogue::Options options;
    options.fileSystem = failing;
    // The cursor and the form belong to the catalogue opened by init(). They go before the shared
    // catalogue is replaced, and new ones are made on the failing one, so that reader and writer
    // work on the same catalogue.
    ui::releaseCursor(m_bands);
    m_entry.reset();
    ui::shared().CatalogueDb = store::Catalogue::open(m_cat->path().toStdString(), options);
    m_bands = ui::openCursor(sc::Bands, sc::bands::NameIndex);
    ui::shared().BandsTable = m_bands;
    m_entry = std::make_unique<frmBandEntry>();

    // Uses the question as the moment to switch the failure on: One and Two are committed by then,
    // so the commit at the end is the one that fails.
    struct ArmingQuestions : ScriptedQuestions {
        testcompilations::FailingFileSystem* fs = nullptr;
        bool continueWithNonPrintable(std::int64_t n, const QString& line) override
        {
            fs->armed = true; // the names before the question are on disk by now
            return ScriptedQuestions::continueWithNonPrintable(n, line);
        }
    } questions;
    questions.fs = failing.get();
    const auto r = import(writeFile("One\nTwo\nTh\tree\nFour\n"), questions);
    QCOMPARE(r.outcome, Outcome::EngineError);
    QVERIFY(r.error);
    // The import keeps the engine's exception in its result instead of letting it out, so it has
    // to be thrown again to see its type and text.
    try {
        std::rethrow_exception(r.error);
    } catch (const store::StoreError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("disk full"), e.what());
    }
    // Counts go by what is on disk: all four lines were read, but the two after the question were
    // rolled back and are not counted as written.
    QCOMPARE(r.counts.read, std::int64_t{4});
    QCOMPARE(r.counts.written, std::int64_t{2});
    // Switched off before the table is looked at, so that the checks and cleanup() meet no failure
    // of their own.
    failing->armed = false;
    QCOMPARE(sorted(names()), (QStringList{"One", "Two"}));
    QVERIFY(!ui::shared().CatalogueDb->inTransaction());
}

void tst_BandImport::quotedLines()
{
    const QString x100(100, QLatin1Char('x'));
    // Exactly 100 characters are quoted as they are; dots appear from the 101st on, in place of
    // the rest.
    QCOMPARE(artists::quotedLine(x100), x100);
    QCOMPARE(artists::quotedLine(x100 + "y"), x100 + "...");
    QCOMPARE(artists::tooLongText(QString(45, QLatin1Char('a')), 45),
             "Band Too long: Will be truncated: " + QString(45, QLatin1Char('a')) + "  45");
    // The first figure, the line number 5, does not appear in the summary. The second argument is
    // the line end to put between the three parts.
    QCOMPARE(artists::summaryText({5, 4, 3, 1}, "\r\n"),
             QStringLiteral("Records read:  4\r\nWritten:  3\r\nDuplicated:  1"));
    // The sign between a and b takes two UTF-16 units, so the string's size is 4 but it has 3
    // characters. The literal is split because b would be read as part of the hex escape.
    QCOMPARE(artists::characterCount(QString::fromUtf8("a\xf0\x9f\x8e\xb8"
                                                       "b")),
             std::int64_t{3});
}

void tst_BandImport::lineSplitter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QList<QByteArray>>("lines"); // kept|length|p (printable) or n
    QTest::newRow("blanks at both ends")
        << QByteArray("  a b  \r\n") << false << QList<QByteArray>{"a b|3|p"};
    QTest::newRow("a tab is no blank")
        << QByteArray(" \tx \n") << false << QList<QByteArray>{"\tx|2|n"};
    // CR ends the line of blanks, CR LF the second line and LF the third. Each comes out empty,
    // and as printable.
    QTest::newRow("only blanks, and empty lines")
        << QByteArray("   \r\r\n\n") << false << QList<QByteArray>{"|0|p", "|0|p", "|0|p"};
    QTest::newRow("a last line without its end")
        << QByteArray("a\r\nb") << false << QList<QByteArray>{"a|1|p", "b|1|p"};
    QTest::newRow("cut to four characters, the rest counted")
        << QByteArray("abcdefgh  \n") << false << QList<QByteArray>{"abcd|8|p"};
    // Whether a blank belongs to the line is known only when something follows it. Here nothing
    // does, so the length stays 4 and the line is not too long.
    QTest::newRow("four characters and blanks after")
        << QByteArray("abcd      \n") << false << QList<QByteArray>{"abcd|4|p"};
    // The limit of four is in characters, so the kept part is 10 bytes long. The five characters
    // after it are counted, giving 9.
    QTest::newRow("UTF-8 characters kept whole")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8z\xc3\xa9tail\n") << true
        << QList<QByteArray>{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8z|9|n"};
    // Eight letters and the control byte: it is not kept, but it counts in the length and marks
    // the line.
    QTest::newRow("a control byte past the kept part")
        << QByteArray("abcdefgh\x01\n") << false << QList<QByteArray>{"abcd|9|n"};
    QTest::newRow("Windows-1252 bytes are characters")
        << QByteArray("\xe9\xe9\n") << false << QList<QByteArray>{"\xe9\xe9|2|n"};
}

// Lines come out the same whatever the pieces the bytes are fed in, and keep only their first
// characters.
void tst_BandImport::lineSplitter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QList<QByteArray>, lines);
    // Pieces of one to three bytes cut through CR LF and through UTF-8 characters; the last size
    // feeds everything at once as the comparison.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), bytes.size()}) {
        artists::ImportLineSplitter splitter(utf8, 4);
        QList<QByteArray> got;
        // Reads the splitter's current line, so it has to be called right after a line has ended,
        // before more bytes are taken.
        const auto summary = [&] {
            const artists::ImportLine& l = splitter.line();
            got << QByteArray::fromStdString(l.kept) + "|" + QByteArray::number(l.length) +
                       (l.nonPrintable ? "|n" : "|p");
        };
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            const char* p = bytes.constData() + at;
            const char* end = p + std::min(piece, bytes.size() - at);
            while (p < end) {
                bool ended = false;
                // take() returns how many bytes it used, which may be fewer than offered when a
                // line ends, so the rest of the piece is offered again.
                p += splitter.take(p, end, ended);
                if (ended)
                    summary();
            }
        }
        // True when a last line without a line end is still open, as b is in "a\r\nb".
        if (splitter.finish())
            summary();
        QCOMPARE(got, lines);
    }
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included below
// for the program to link.
QTEST_MAIN(tst_BandImport)
#include "tst_bandimport.moc"
