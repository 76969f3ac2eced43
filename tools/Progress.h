#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tool
{

// How far a long command has got: one line on standard error that is redrawn in place
// ("sample: 45% (3000 of 6640 records)"), then a summary line. Only a person watching a
// terminal wants that; a log or a pipe gets nothing, so it is shown only when the stream is
// std::cerr and standard error is a terminal. A command makes one with its total, advances it
// as it works, and finishes it once it has succeeded:
//     Progress progress(err, "sample", total, "records");
//     ... progress.advance(); ...
//     progress.finish("300 artists, 40 compilations, 300 rows written");
class Progress
{
public:
    Progress(std::ostream& err, std::string task, std::uint64_t total, std::string unit);
    // For tests: shown on err whenever enabled, whatever err is.
    Progress(std::ostream& err, std::string task, std::uint64_t total, std::string unit,
             bool enabled);
    // A line left unfinished (the command failed) is ended, so that the error starts a line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool enabled() const { return m_enabled; }
    // Draws the line, first at the first step, then again when the whole percentage changes:
    // at most 101 times in all. Steps past the total count as the total.
    void advance(std::uint64_t steps = 1);
    // The same for a command that reports where it is ("done of total", as a callback would),
    // the total perhaps new.
    void update(std::uint64_t done, std::uint64_t total);
    // Ends the line drawn so far, so that another message starts a line of its own; the next
    // drawing starts a new line.
    void breakLine();
    // Replaces the line with "task: summary (1.2 s)"; nothing more is drawn after it.
    void finish(const std::string& summary);

    // Whether standard error is a terminal and err is std::cerr.
    static bool showsOn(const std::ostream& err);

private:
    void redraw();
    void draw(const std::string& text);

    std::ostream& m_err;
    std::string m_task;
    std::string m_unit;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    int m_percent = -1;
    std::size_t m_width = 0; // of the line drawn last, to blank what a shorter one leaves
    bool m_enabled;
    bool m_open = false; // a line is drawn and not yet ended
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace tool
