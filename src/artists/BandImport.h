#pragma once

#include "artists/ImportLines.h"
#include "store/Catalogue.h"
#include "store/Cursor.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace artists
{

// One line of an import file: its text with the blanks at both ends dropped (of a longer line
// only the first characters kept), its length in characters once so trimmed, and whether a
// character outside codes 32 to 126 stands anywhere in it.
struct ReadLine {
    QString text;
    std::int64_t length = 0;
    bool nonPrintable = false;
};

// An import file read line by line (ImportLineSplitter: CR, CRLF and LF each end a line), in
// bounded memory however long a line. A file that is valid UTF-8 is read as UTF-8 (a leading
// byte-order mark dropped), any other as Windows-1252.
class ImportFile
{
public:
    enum class Encoding { Utf8, Windows1252 };
    enum class Problem { None, Unreadable, NotText };

    // Opens the file and reads it through once, so that a file that cannot be read, or is not
    // text (NUL bytes in its first block), is known before a line is handed out. Each line keeps
    // at most `keep` characters of its text.
    bool open(const QString& path, std::size_t keep = 101);
    Problem problem() const { return m_problem; }
    QString reason() const { return m_reason; } // for Unreadable: why, in the system's words
    Encoding encoding() const { return m_encoding; }

    // The next line; false at the end of the file, or when reading fails (then problem() is
    // Unreadable).
    bool nextLine(ReadLine& line);

    // Bytes of the first block looked at, and how many NULs among them make a file not text.
    static constexpr qint64 BlockSize = qint64(64) * 1024;
    static bool looksBinary(const char* bytes, std::size_t size);

private:
    bool readChunk();
    void fail(const QString& reason);

    QFile m_file;
    Problem m_problem = Problem::None;
    QString m_reason;
    Encoding m_encoding = Encoding::Utf8;
    std::string m_chunk;
    std::size_t m_pos = 0;
    std::optional<ImportLineSplitter> m_lines;
    bool m_firstChunk = true;
};

// What an import has counted; every counter holds any number of lines.
struct ImportCounts {
    std::int64_t lineNumber = 0; // lines read, empty ones included
    std::int64_t read = 0;       // lines that are not empty after dropping their blanks
    std::int64_t written = 0;
    std::int64_t duplicated = 0;
};

// What the import asks and tells while it runs; the window answers through message boxes. No
// transaction is open while one of these runs.
class ImportQuestions
{
public:
    virtual ~ImportQuestions() = default;
    // A line holds characters outside codes 32 to 126: true goes on with it as it is.
    virtual bool continueWithNonPrintable(std::int64_t lineNumber, const QString& line) = 0;
    // A line longer than the name field: it will be stored cut.
    virtual void tellTooLong(const QString& line, std::int64_t length) = 0;
    // The name as it would be stored holds a character the table's code page lacks: it is not
    // written; true goes on with the next line.
    virtual bool continueAfterUnstorable(std::int64_t lineNumber, const QString& line) = 0;
};

// Imports artist names from a text file, one a line, through a writer that adds each name that
// is not on file (ImportWriteBatch). Writes are grouped in transactions: one is committed before
// each question, so that the folder is never kept locked while the user reads, and at the end.
// The lines between two questions go to the writer together, up to PendingLimit at a time, so
// that it checks and keys them in one pass while memory stays bounded.
class BandImport
{
public:
    // Writes those of the names that are not on file, as they come, and appends for each, in
    // that order, whether it was written; after an engine error `written` holds the answers
    // given before it.
    using Writer =
        std::function<void(const std::vector<QString>& names, std::vector<bool>& written)>;
    static constexpr std::size_t PendingLimit = 65536;

    enum class Outcome {
        Done,       // the end of the file was reached
        Stopped,    // the user answered No
        NotText,    // refused before anything was read as lines
        Unreadable, // the file cannot be opened or read (started tells whether lines were read)
        EngineError // a write or commit failed; error holds it
    };
    struct Result {
        Outcome outcome = Outcome::Done;
        ImportCounts counts;
        bool started = false; // lines were handed to the import (so a summary is due)
        QString reason;       // for Unreadable
        std::exception_ptr error;
    };

    // `bands` is the cursor the writer writes through (its code page and name width rule).
    BandImport(store::Catalogue& db, store::Cursor& bands, Writer write);

    Result run(const QString& path, ImportQuestions& questions);

private:
    void writePending(ImportCounts& counts);
    void commitBatch();
    void dropBatch();

    // Where a line handed to the writer was read: the counts to go back to when its write fails.
    struct LineAt {
        std::int64_t lineNumber;
        std::int64_t read;
    };

    store::Catalogue& m_db;
    store::Cursor& m_bands;
    Writer m_write;
    std::optional<store::Transaction> m_batch;
    std::int64_t m_batchWritten = 0;
    std::vector<QString> m_pending; // lines read, not yet handed to the writer
    std::vector<LineAt> m_pendingAt;
};

// The number of characters of a text (a character outside the basic plane counts once).
std::int64_t characterCount(const QString& text);

// A line as the import's messages quote it: a very long one is cut, its length told elsewhere.
QString quotedLine(const QString& line);
constexpr int QuotedLineLimit = 100; // about what a message box shows on one line

// The import's messages, laid out with the given line break.
QString nonPrintableText(std::int64_t lineNumber, const QString& line, const QString& lineBreak);
QString tooLongText(const QString& line, std::int64_t length);
QString unstorableText(std::int64_t lineNumber, const QString& line, int codePage,
                       const QString& lineBreak);
QString summaryText(const ImportCounts& counts, const QString& lineBreak);
QString unreadableText(const QString& path, const QString& reason);
QString unreadableToItsEndText(const QString& path, const QString& reason, std::int64_t lineNumber);
QString notTextText(const QString& path);

} // namespace artists
