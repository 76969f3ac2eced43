/*
 * Draws a progress line that is rewritten in place on a terminal and closed with a summary and the
 * time taken. advance() and update() change the counts and leave it to redraw() to decide whether
 * anything new is to be seen; draw() does all the writing of the line. m_open tells whether the
 * cursor still stands on an unfinished line, which breakLine() or the destructor then ends.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include <unistd.h>

namespace tool
{

Progress::Progress(std::ostream& err, std::string task, std::uint64_t total, std::string unit)
    : Progress(err, std::move(task), total, std::move(unit), showsOn(err))
{
}

Progress::Progress(std::ostream& err, std::string task, std::uint64_t total, std::string unit,
                   bool enabled)
    : m_err(err), m_task(std::move(task)), m_unit(std::move(unit)), m_total(total),
      m_enabled(enabled)
{
}

// Reached with an open line when finish() was not called, for instance when an exception ends the
// task; the next message then starts on a line of its own.
Progress::~Progress()
{
    if (m_open)
        m_err << '\n' << std::flush;
}

bool Progress::showsOn(const std::ostream& err)
{
    // Streams are compared by address, so a string stream or a file shows no progress even when
    // standard error is a terminal.
    return &err == &std::cerr && isatty(STDERR_FILENO) == 1;
}

void Progress::advance(std::uint64_t steps)
{
    m_done = std::min(m_total, m_done + steps);
    redraw();
}

void Progress::update(std::uint64_t done, std::uint64_t total)
{
    m_total = total;
    m_done = std::min(total, done);
    redraw();
}

void Progress::redraw()
{
    if (!m_enabled || m_finished)
        return;
    // Nothing to do counts as complete, which also avoids dividing by zero. The division rounds
    // down, so 199 of 200 shows 99% and 100% appears only at the end.
    const int percent = m_total == 0 ? 100 : static_cast<int>(m_done * 100 / m_total);
    // Most steps leave the percentage as it was, and writing to the terminal for each would slow
    // the task.
    if (percent == m_percent)
        return;
    m_percent = percent;
    draw(m_task + ": " + std::to_string(percent) + "% (" + std::to_string(m_done) + " of " +
         std::to_string(m_total) + " " + m_unit + ")");
}

void Progress::breakLine()
{
    if (!m_open)
        return;
    m_err << '\n' << std::flush;
    m_open = false;
    // The new line is empty, so the next draw has no old text to cover.
    m_width = 0;
}

void Progress::finish(const std::string& summary)
{
    if (!m_enabled || m_finished)
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    draw(m_task + ": " + summary + " (" + elapsed + ")");
    m_err << '\n' << std::flush;
    m_open = false;
    m_finished = true;
}

void Progress::draw(const std::string& text)
{
    // Back to the start of the line; blanks cover the rest of a longer line drawn before.
    m_err << '\r' << text;
    // After a line of 30 characters, one of 22 is followed by 8 blanks; without them the old
    // ending would stay visible.
    if (text.size() < m_width)
        m_err << std::string(m_width - text.size(), ' ');
    m_err << std::flush;
    m_width = text.size();
    m_open = true;
}

} // namespace tool
