/*
 * Converts artist details between displayed and stored line breaks, and limits the box to the
 * field's length.
 */
#include "artists/DetailsText.h"

#include "ui/FieldLimit.h"

namespace artists
{

QString storedDetails(QString shown)
{
    return shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString shownDetails(QString stored)
{
    // Pairs go first; otherwise one CR LF would become two line breaks.
    return stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString fitDetails(QPlainTextEdit* box, const QString& before)
{
    return ui::fitToField(box, before, DetailsLength);
}

} // namespace artists
