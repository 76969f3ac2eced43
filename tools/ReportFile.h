#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tool
{

// Why a report file could not be written, as the tool tells it.
class ReportFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes a report through `write` to the file at `target`. A regular file there (or nothing, or
// a link, which is replaced and never followed) is replaced whole: the report goes into a new
// file beside it under a name nobody can guess, made here and now and never through a link,
// flushed to the disk and then renamed into place, so that a failure leaves no half report. A
// folder is refused. Anything else (a pipe, a device) is written as it is when the user named
// it (`namedByUser`), and refused at once otherwise: a pipe nobody reads would block for ever.
void writeReportFile(const std::string& target, const std::function<void(std::ostream&)>& write,
                     bool namedByUser);

// Removes the new file of a report being written, if any: for a signal handler (it only calls
// unlink), when the process ends before the report is whole.
void removeUnfinishedReport();

} // namespace tool
