#pragma once

#include <QString>

class QPlainTextEdit;

namespace ui
{

// Keeps a multi-line box within a text field of `limit` characters, in which a line break is
// stored as CR LF (two characters), after its text changed from `accepted` (what it held when it
// last fitted): as a box with a length limit does, what was just typed or pasted is cut from its
// end. Answers the text now held.
QString fitToField(QPlainTextEdit* box, const QString& accepted, qsizetype limit);

} // namespace ui
