#pragma once

#include <QString>

class QWidget;

namespace ui
{

// A number as a signed number is printed with room for its sign: " 3" for 3, "-2" for -2.
QString signedNumber(long long number);

// The about box's text for the given version numbers, notice and contact address; without an
// address its line (and the returns before it) is left out.
QString aboutText(int major, int minor, int revision, const QString& legalNotice,
                  const QString& contact);
// The same for this build's version, notice and contact.
QString aboutText();

// The about box: title "Brellon", OK, no icon.
void ShowAbout(QWidget* parent = nullptr);

} // namespace ui
