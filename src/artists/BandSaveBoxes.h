#pragma once

#include "artists/BandSave.h"

class QWidget;

namespace artists
{

// The boxes both artist entry windows show when their OK is refused for what was typed (no
// name, a name on file, no key left); the focus goes back to the name where there is something
// to change. False for the outcomes each window answers in its own way (Saved, Gone).
bool showTypedRefusal(QWidget* window, BandSaveOutcome outcome, QWidget* nameBox);

} // namespace artists
