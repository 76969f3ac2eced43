/*
 * Brings a box's text back within its limit after a change by cutting the end of what was just
 * added, wherever in the text that was. The text accepted before the change shows which part is
 * new.
 */
#include "ui/FieldLimit.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>

namespace ui
{

QString fitToField(QPlainTextEdit* box, const QString& accepted, qsizetype limit)
{
    QString text = box->toPlainText();
    // A line break counts as two: "a\nb" measures 4.
    qsizetype excess = text.size() + text.count(QLatin1Char('\n')) - limit;
    if (excess <= 0)
        return text;
    // The new part is what differs from the text before the change; one pass cuts its end.
    qsizetype prefix = 0;
    const qsizetype common = std::min(text.size(), accepted.size());
    while (prefix < common && text[prefix] == accepted[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Stopping at common - prefix keeps a character from being matched from both ends.
    while (suffix < common - prefix &&
           text[text.size() - 1 - suffix] == accepted[accepted.size() - 1 - suffix])
        ++suffix;
    const qsizetype end = text.size() - suffix;
    qsizetype start = end;
    // With "abcd" accepted and a limit of 5, pasting "XYZ" after "ab" gives an excess of 2; start
    // moves from 5 to 3 and "abXcd" remains. It never passes prefix, so older text stays even if
    // the result is still too long.
    while (excess > 0 && start > prefix) {
        excess -= text.at(start - 1) == QLatin1Char('\n') ? 2 : 1;
        --start;
    }
    // Keeps the box from emitting textChanged for the cut itself.
    const QSignalBlocker block(box);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    box->setTextCursor(cursor);
    return box->toPlainText();
}

} // namespace ui
