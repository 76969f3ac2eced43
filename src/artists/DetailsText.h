#pragma once

#include <QString>

class QPlainTextEdit;

namespace artists
{

// The artist details field holds 80 characters, a line break stored as CR LF (two characters);
// the box shows line breaks as the toolkit does.
inline constexpr int DetailsLength = 80;

QString storedDetails(QString shown);
QString shownDetails(QString stored);

// Keeps a details box within the field after its text changed from `accepted` (what it held
// when it last fitted): what goes past is refused, and of a paste only what fits is kept.
// Answers the text now held.
QString fitDetails(QPlainTextEdit* box, const QString& accepted);

} // namespace artists
