#pragma once

#include "ui/MessageService.h"

#include <QMessageBox>
#include <QString>

#include <vector>

namespace ui
{
// Lets QCOMPARE print a box.
char* toString(const ShownBox& box);
} // namespace ui

namespace testsupport
{

// Switches the message service's stand-in on for its lifetime, with an empty record. Every box
// and file dialog the code under test shows must be scripted beforehand, in order.
class MessageScript
{
public:
    MessageScript();
    ~MessageScript();
    MessageScript(const MessageScript&) = delete;
    MessageScript& operator=(const MessageScript&) = delete;

    MessageScript& answer(QMessageBox::StandardButton button);
    MessageScript& fileName(const QString& name); // "" is Cancel; also a folder dialog's answer

    const std::vector<ui::ShownBox>& boxes() const;
    int pending() const; // scripted answers and file names not yet used
    void clear();

    // A box as the program's own (title VANTOR unless given).
    static ui::ShownBox box(const QString& text,
                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                            QMessageBox::Icon icon = QMessageBox::NoIcon,
                            const QString& title = ui::ProgramTitle);
};

} // namespace testsupport
