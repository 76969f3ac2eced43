/*
 * Composes the about box's text and shows it: ShowAbout calls the aboutText without parameters,
 * which passes this build's constants to the overload that joins the pieces.
 */
#include "ui/About.h"

#include "ui/BuildInfo.h"
#include "ui/MessageService.h"

namespace ui
{

QString signedNumber(long long number)
{
    // QString::number already writes the minus, so only zero and above get the space.
    return number < 0 ? QString::number(number) : QLatin1Char(' ') + QString::number(number);
}

QString aboutText(int major, int minor, int revision, const QString& legalNotice,
                  const QString& contact)
{
    const QString twoReturns = QStringLiteral("\r\r");
    // Version 1, 0, 12 becomes "Version: 1. 0. 12", each space being the room for a sign.
    return QStringLiteral("Version:") + signedNumber(major) + QLatin1Char('.') +
           signedNumber(minor) + QLatin1Char('.') + signedNumber(revision) + twoReturns +
           legalNotice + (contact.isEmpty() ? QString() : twoReturns + contact);
}

QString aboutText()
{
    return aboutText(build::VersionMajor, build::VersionMinor, build::VersionRevision,
                     QString::fromUtf8(build::LegalNotice), QString::fromUtf8(build::Contact));
}

void ShowAbout(QWidget* parent)
{
    MessageService::messageBox(parent, aboutText(), QMessageBox::Ok, QMessageBox::NoIcon,
                               QStringLiteral("Brellon"));
}

} // namespace ui
