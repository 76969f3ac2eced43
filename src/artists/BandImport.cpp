/*
 * Imports artist names from a text file in two passes over its bytes. Opening reads the file
 * through once, to find errors and choose the encoding, then rewinds; the second pass hands out
 * one trimmed line at a time. The run loop checks a line, queues it, and passes the queue to the
 * writer inside a transaction opened for the first queued line. Queue and transaction are both
 * emptied before a question is put to the user, so the counts shown by then stand for committed
 * rows. The functions at the end build the message texts.
 */
#include "artists/BandImport.h"

#include "artists/BandNames.h"
#include "store/CodePage.h"
#include "ui/About.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace artists
{

namespace
{

// Checks UTF-8 across chunk boundaries: no overlong forms, no surrogates, nothing past U+10FFFF.
class Utf8Check
{
public:
    // The state outlives the call, so a character may be split between two blocks: for E2 82 | AC,
    // the first call ends with one byte still needed and the next call supplies it. After the
    // first bad byte the rest is ignored.
    void feed(const char* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size && !m_bad; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (m_need == 0) {
                if (c < 0x80)
                    continue;
                // C0 and C1 are left out because they could only start overlong forms. For the
                // same reason E0 needs a second byte from A0 and F0 one from 90; ED stops at 9F to
                // keep surrogates out, and F4 at 8F to end at U+10FFFF.
                if (c >= 0xC2 && c <= 0xDF)
                    expect(1, 0x80, 0xBF);
                else if (c == 0xE0)
                    expect(2, 0xA0, 0xBF);
                else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
                    expect(2, 0x80, 0xBF);
                else if (c == 0xED)
                    expect(2, 0x80, 0x9F);
                else if (c == 0xF0)
                    expect(3, 0x90, 0xBF);
                else if (c >= 0xF1 && c <= 0xF3)
                    expect(3, 0x80, 0xBF);
                else if (c == 0xF4)
                    expect(3, 0x80, 0x8F);
                else
                    m_bad = true;
            } else if (c < m_low || c > m_high) {
                m_bad = true;
            } else {
                // Only the second byte of a sequence has a narrowed range; those after it take the
                // full 80 to BF.
                m_low = 0x80;
                m_high = 0xBF;
                --m_need;
            }
        }
    }
    // A sequence cut off by the end of the file makes it invalid; an empty file is valid.
    bool valid() const { return !m_bad && m_need == 0; }

private:
    void expect(int need, unsigned char low, unsigned char high)
    {
        m_need = need;
        m_low = low;
        m_high = high;
    }
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_bad = false;
};

constexpr char Bom[] = "\xEF\xBB\xBF";

} // namespace

bool ImportFile::looksBinary(const char* bytes, std::size_t size)
{
    // Text holds no NULs; a stray one is let through (the line is then non-printable), but a
    // picture or a table file holds them by the dozen.
    const auto nuls = static_cast<std::size_t>(std::count(bytes, bytes + size, '\0'));
    // A full block of 65536 bytes needs 66 NULs to be refused. Up to 2000 bytes two are enough,
    // and the first condition keeps a single NUL from refusing a block of 1000 bytes or fewer.
    return nuls >= 2 && nuls * 1000 >= size;
}

// Once a problem is set, nextLine() hands out nothing more until the file is opened again.
void ImportFile::fail(const QString& reason)
{
    m_problem = Problem::Unreadable;
    m_reason = reason;
}

bool ImportFile::open(const QString& path, std::size_t keep)
{
    m_problem = Problem::None;
    const QFileInfo info(path);
    if (info.isDir()) {
        fail(QStringLiteral("it is a folder"));
        return false;
    }
    if (info.exists() && !info.isFile()) { // a pipe or a device could block or never end
        fail(QStringLiteral("it is not a regular file"));
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        fail(m_file.errorString());
        return false;
    }
    Utf8Check utf8;
    std::string block(static_cast<std::size_t>(BlockSize), '\0');
    bool first = true;
    for (;;) {
        const qint64 n = m_file.read(block.data(), BlockSize);
        if (n < 0) {
            fail(m_file.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (first && looksBinary(block.data(), static_cast<std::size_t>(n))) {
            m_problem = Problem::NotText;
            return false;
        }
        first = false;
        utf8.feed(block.data(), static_cast<std::size_t>(n));
    }
    // Known only after the whole file is read: one invalid byte near the end turns all its lines
    // to Windows-1252. Plain ASCII counts as UTF-8.
    m_encoding = utf8.valid() ? Encoding::Utf8 : Encoding::Windows1252;
    if (!m_file.seek(0)) {
        fail(m_file.errorString());
        return false;
    }
    m_chunk.clear();
    m_pos = 0;
    m_lines.emplace(m_encoding == Encoding::Utf8, keep);
    m_firstChunk = true;
    return true;
}

// False means the end of the file or a failure; m_problem tells the caller which.
bool ImportFile::readChunk()
{
    m_chunk.resize(static_cast<std::size_t>(BlockSize));
    const qint64 n = m_file.read(m_chunk.data(), BlockSize);
    if (n < 0) {
        fail(m_file.errorString());
        m_chunk.clear();
        return false;
    }
    m_chunk.resize(static_cast<std::size_t>(n));
    m_pos = 0;
    if (m_firstChunk && m_encoding == Encoding::Utf8 && m_chunk.starts_with(Bom))
        m_pos = 3;
    m_firstChunk = false;
    return n > 0;
}

bool ImportFile::nextLine(ReadLine& line)
{
    if (m_problem != Problem::None || !m_lines)
        return false;
    for (;;) {
        // A new chunk is read only when the last one is used up, as a chunk may hold many lines
        // and a line may span many chunks. After a read error the unfinished line is not handed
        // out, since its text would be incomplete.
        if (m_pos >= m_chunk.size() && !readChunk()) {
            if (m_problem != Problem::None || !m_lines->finish())
                return false;
            break; // the last line has no line end
        }
        bool ended = false;
        m_pos += m_lines->take(m_chunk.data() + m_pos, m_chunk.data() + m_chunk.size(), ended);
        if (ended)
            break;
    }
    const ImportLine& read = m_lines->line();
    if (m_encoding == Encoding::Utf8) {
        line.text = QString::fromUtf8(read.kept.data(), static_cast<qsizetype>(read.kept.size()));
    } else {
        static const store::CodePage windows1252 = store::CodePage::windows1252();
        line.text = QString::fromStdString(windows1252.decode(read.kept));
    }
    line.length = read.length;
    line.nonPrintable = read.nonPrintable;
    return true;
}

BandImport::BandImport(store::Catalogue& db, store::Cursor& bands, Writer write)
    : m_db(db), m_bands(bands), m_write(std::move(write))
{
}

// Hands the queue to the writer within the open transaction, without committing. The queue is
// empty afterwards, whether the writer returns or throws.
void BandImport::writePending(ImportCounts& counts)
{
    if (m_pending.empty())
        return;
    std::vector<bool> written;
    written.reserve(m_pending.size());
    auto tally = [&] {
        for (const bool w : written) {
            if (w) {
                ++counts.written;
                ++m_batchWritten;
            } else {
                ++counts.duplicated;
            }
        }
    };
    try {
        m_write(m_pending, written);
    } catch (...) {
        tally();
        // The lines after the one whose write failed were not reached.
        if (written.size() < m_pendingAt.size()) {
            // The number of answers is the index of the line that failed: with five lines queued
            // and two answers given, the counts go back to those of the third.
            counts.lineNumber = m_pendingAt[written.size()].lineNumber;
            counts.read = m_pendingAt[written.size()].read;
        }
        m_pending.clear();
        m_pendingAt.clear();
        throw;
    }
    tally();
    m_pending.clear();
    m_pendingAt.clear();
}

void BandImport::commitBatch()
{
    if (!m_batch)
        return;
    try {
        m_batch->commit();
    } catch (...) {
        m_batch.reset(); // a failed commit has rolled back already
        throw;
    }
    m_batch.reset();
    // Reached only after a successful commit. When the commit throws, the number is kept, because
    // run() must still take those rows off the written count.
    m_batchWritten = 0;
}

void BandImport::dropBatch()
{
    m_batch.reset(); // rolls back
}

BandImport::Result BandImport::run(const QString& path, ImportQuestions& questions)
{
    Result result;
    ImportFile file;
    // What the messages quote, and what the name needs, of however long a line.
    const auto keep =
        static_cast<std::size_t>(std::max(QuotedLineLimit + 1, bandNameWidth(m_bands)));
    if (!file.open(path, keep)) {
        result.outcome =
            file.problem() == ImportFile::Problem::NotText ? Outcome::NotText : Outcome::Unreadable;
        result.reason = file.reason();
        return result;
    }
    result.started = true;
    ImportCounts& counts = result.counts;
    const store::CodePage& codePage = m_bands.codePage();
    m_batchWritten = 0;
    m_pending.clear();
    m_pendingAt.clear();
    // Whatever was read before a question is written and committed before it is asked.
    auto settle = [&] {
        // The order matters: the queued lines must join the transaction before it is committed.
        // With nothing queued and no transaction open, both calls do nothing.
        writePending(counts);
        commitBatch();
    };
    try {
        ReadLine read;
        for (;;) {
            if (!file.nextLine(read)) {
                if (file.problem() != ImportFile::Problem::None) {
                    result.outcome = Outcome::Unreadable;
                    result.reason = file.reason();
                }
                break;
            }
            ++counts.lineNumber;
            const QString& line = read.text;
            if (read.length == 0)
                continue;
            // A file of "Abba", an empty line and "Cream" ends with lineNumber 3 and read 2.
            ++counts.read;
            if (read.nonPrintable) {
                // The current line is not queued yet, so a No leaves it out while the lines before
                // it stay imported. After a Yes it still goes through the two checks below.
                settle();
                if (!questions.continueWithNonPrintable(counts.lineNumber, line)) {
                    result.outcome = Outcome::Stopped;
                    break;
                }
            }
            // In a UTF-8 table a name of 40 characters may still take more than its 40 bytes.
            const QString stored = fitBandName(line, m_bands);
            // Compares with the full trimmed length, not with the text, which may itself have been
            // cut while reading. A line of 52 characters that is stored as 40 is reported with 52.
            if (read.length > characterCount(stored)) {
                settle();
                questions.tellTooLong(line, read.length);
            }
            // Only the part that would be stored is tested, so an unstorable character beyond the
            // cut does not matter.
            if (!codePage.encode(stored.toStdString())) {
                settle();
                if (!questions.continueAfterUnstorable(counts.lineNumber, line)) {
                    result.outcome = Outcome::Stopped;
                    break;
                }
                continue;
            }
            // Opened here, after the questions, so that none is open while the user answers.
            if (!m_batch)
                m_batch.emplace(m_db);
            m_pending.push_back(line);
            m_pendingAt.push_back({counts.lineNumber, counts.read});
            // Bounds memory but does not commit: 150000 lines without a question are written as
            // 65536, 65536 and 18928, all in one transaction.
            if (m_pending.size() >= PendingLimit)
                writePending(counts);
        }
        // Also reached after a read error, so the lines read before it are kept. After a No there
        // is nothing left to settle.
        settle();
    } catch (...) {
        m_pending.clear();
        m_pendingAt.clear();
        // With 300 rows committed earlier and 20 written since, the count goes from 320 back to
        // 300. This must come before the batch count is zeroed.
        counts.written -= m_batchWritten; // rolled back with their transaction
        m_batchWritten = 0;
        dropBatch();
        result.outcome = Outcome::EngineError;
        // Whatever is thrown in the loop is handed back in the result rather than passed on.
        result.error = std::current_exception();
    }
    return result;
}

// Counts UTF-16 units but skips a low surrogate that follows a high one: a letter and one
// character outside the basic plane are three units and count as 2. A lone surrogate counts as
// one.
std::int64_t characterCount(const QString& text)
{
    std::int64_t n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++n;
    }
    return n;
}

QString quotedLine(const QString& line)
{
    // The import keeps at least 101 characters of a line, one more than the limit, so that a cut
    // line still shows here as too long and gets its dots.
    if (characterCount(line) <= QuotedLineLimit)
        return line;
    return firstCharacters(line, QuotedLineLimit) + QStringLiteral("...");
}

QString nonPrintableText(std::int64_t lineNumber, const QString& line, const QString& lineBreak)
{
    return QStringLiteral("Warning: Line ") + ui::signedNumber(lineNumber) +
           QStringLiteral(" contains non-printable characters: ") + quotedLine(line) + lineBreak +
           QStringLiteral("Continue?");
}

QString tooLongText(const QString& line, std::int64_t length)
{
    return QStringLiteral("Band Too long: Will be truncated: ") + quotedLine(line) +
           QStringLiteral(" ") + ui::signedNumber(length);
}

QString unstorableText(std::int64_t lineNumber, const QString& line, int codePage,
                       const QString& lineBreak)
{
    // The numbers are filled in before the line is appended, so a "%1" within the line stays as it
    // is.
    return QStringLiteral("Line %1 holds a character that the catalogue (code page %2) cannot "
                          "store, so it is not imported: ")
               .arg(lineNumber)
               .arg(codePage) +
           quotedLine(line) + lineBreak + QStringLiteral("Continue?");
}

QString summaryText(const ImportCounts& counts, const QString& lineBreak)
{
    // Read can exceed the sum of the other two: a line that cannot be stored, or was refused with
    // No, is counted only as read.
    return QStringLiteral("Records read: ") + ui::signedNumber(counts.read) + lineBreak +
           QStringLiteral("Written: ") + ui::signedNumber(counts.written) + lineBreak +
           QStringLiteral("Duplicated: ") + ui::signedNumber(counts.duplicated);
}

QString unreadableText(const QString& path, const QString& reason)
{
    // Both values go in by one call, so a "%2" in the path is not taken for the place of the
    // reason.
    return QStringLiteral("The file \"%1\" cannot be read: %2. Nothing was imported.")
        .arg(path, reason);
}

QString unreadableToItsEndText(const QString& path, const QString& reason, std::int64_t lineNumber)
{
    return QStringLiteral("The file \"%1\" could not be read to its end: %2. Nothing after line "
                          "%3 was imported.")
        .arg(path, reason)
        .arg(lineNumber);
}

QString notTextText(const QString& path)
{
    return QStringLiteral("The file \"%1\" is not a text file of artist names: it holds NUL bytes, "
                          "as pictures and table files do. Nothing was imported.")
        .arg(path);
}

} // namespace artists
