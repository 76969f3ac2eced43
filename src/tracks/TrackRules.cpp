/*
 * Holds the tracks window's arithmetic and its checks on an entry, apart from any widget or table.
 * composeRow turns the entry fields into one tab-separated row or the first reason against it.
 * addTracks and storedTracks read a cell's leading number and round it by roundHalfEven, one for
 * the running sum, the other for the record.
 */
#include "tracks/TrackRules.h"

#include "artists/BandNames.h"
#include "tracks/Conjunctions.h"
#include "ui/LeadingNumber.h"

#include <cmath>

namespace tracks
{

namespace
{

QString trimmed(const QString& text)
{
    return artists::trimBlanks(text);
}

bool showsWord(int selected)
{
    return selected > 0;
}

} // namespace

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    // floor goes down for negatives too: -2.5 gives -3 and a difference of 0.5, and as -3 is odd
    // the result is -2.
    const double down = std::floor(value);
    const double diff = value - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

UpdateResult composeRow(const Entry& entry, const std::function<bool(const QString&)>& matches)
{
    UpdateResult r;
    // Written as a negated comparison, which a NaN fails as well.
    if (!(ui::leadingNumber(entry.tracks) > 0)) {
        r.outcome = UpdateOutcome::TracksInvalid;
        return r;
    }
    if (trimmed(entry.artists[0]).isEmpty()) {
        r.outcome = UpdateOutcome::NoArtist;
        return r;
    }
    if (!matches(entry.artists[0])) {
        r.outcome = UpdateOutcome::Band1Unmatched;
        return r;
    }
    const QChar tab(QLatin1Char('\t'));
    QString row = entry.artists[0] + tab;
    int artists = 1;
    // An artist text without a chosen conjunction is left out and not checked, so text remaining
    // in a hidden combo does no harm. Artist 3 counts only inside artist 2's branch.
    if (!entry.artists[1].isEmpty() && showsWord(entry.conjunctions[0])) {
        if (!matches(entry.artists[1])) {
            r.outcome = UpdateOutcome::Band2Unmatched;
            return r;
        }
        row += ConjunctionCode(entry.conjunctions[0]) + tab + trimmed(entry.artists[1]) + tab;
        ++artists;
        if (!entry.artists[2].isEmpty() && showsWord(entry.conjunctions[1])) {
            if (!matches(entry.artists[2])) {
                r.outcome = UpdateOutcome::Band3Unmatched;
                return r;
            }
            row += ConjunctionCode(entry.conjunctions[1]) + tab + trimmed(entry.artists[2]) + tab;
            ++artists;
        } else {
            // Five tabs must precede the tracks in every branch. Two artists give 1 + 2 + 2, one
            // artist gives 1 + 4, three give 1 + 2 + 2.
            row += QString(2, tab);
        }
    } else {
        row += QString(4, tab);
    }
    row += entry.tracks;
    r.outcome = UpdateOutcome::Added;
    r.row = row;
    r.artists = artists;
    return r;
}

SumStep addTracks(double total, const QString& cell)
{
    const double v = ui::leadingNumber(cell);
    SumStep s;
    s.valid = v != 0 && std::isfinite(v);
    // Rounded at each step, not at the end: 1.5 and 1.5 give 2, then 3.5 becomes 4.
    s.total = s.valid ? roundHalfEven(total + v) : total;
    if (!std::isfinite(s.total)) { // a sum beyond any count: the cell is refused instead
        s.valid = false;
        s.total = total;
    }
    return s;
}

QString totalText(double total)
{
    if (total == 0)
        return QStringLiteral("0");
    // Format f with no decimals keeps large totals out of exponent form.
    return QString::number(total, 'f', 0);
}

store::Value storedTracks(const QString& cell)
{
    if (cell.trimmed().isEmpty())
        return store::Value();
    return store::Value(roundHalfEven(ui::leadingNumber(cell)));
}

} // namespace tracks
