/*
 * Shows the message for a refused save and answers true, which tells the entry window to stay
 * open.
 */
#include "artists/BandSaveBoxes.h"

#include "ui/MessageService.h"

#include <QWidget>

namespace artists
{

bool showTypedRefusal(QWidget* window, BandSaveOutcome outcome, QWidget* nameBox)
{
    switch (outcome) {
    case BandSaveOutcome::NoName:
        ui::MessageService::messageBox(window, QStringLiteral("Please enter a name"));
        nameBox->setFocus();
        return true;
    case BandSaveOutcome::NameTaken:
        ui::MessageService::messageBox(window, QStringLiteral("Name is already on file"));
        nameBox->setFocus();
        return true;
    // The focus is left alone, since another name would not free a key.
    case BandSaveOutcome::NoKeyLeft:
        ui::MessageService::messageBox(window, QStringLiteral("All Key Values allocated."));
        return true;
    // No box here: false leaves these outcomes to the calling window.
    case BandSaveOutcome::Saved:
    case BandSaveOutcome::Gone:
        break;
    }
    return false;
}

} // namespace artists
