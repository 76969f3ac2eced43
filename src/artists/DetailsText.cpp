#include "artists/DetailsText.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace artists
{

QString storedDetails(QString shown)
{
    return shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString shownDetails(QString stored)
{
    return stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString fitDetails(QPlainTextEdit* box, const QString& before)
{
    const QString now = box->toPlainText();
    if (storedDetails(now).size() <= DetailsLength)
        return now;
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    QString inserted = now.mid(head, now.size() - head - tail);
    const QString kept = before.left(head) + before.mid(before.size() - tail);
    while (!inserted.isEmpty() &&
           storedDetails(kept.left(head) + inserted + kept.mid(head)).size() > DetailsLength)
        inserted.chop(1);
    const QString fitted = kept.left(head) + inserted + kept.mid(head);
    const QSignalBlocker block(box);
    box->setPlainText(fitted);
    QTextCursor caret = box->textCursor();
    caret.setPosition(static_cast<int>(head + inserted.size()));
    box->setTextCursor(caret);
    return fitted;
}

} // namespace artists
