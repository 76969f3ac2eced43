/*
 * Lets a test answer message boxes and file dialogs in advance and then look at which boxes were
 * asked for. All state lives in the static MessageService, so scripts share it and should not
 * overlap in time.
 */
#include "support/MessageScript.h"

#include <QtTest/QTest>

namespace ui
{

// Qt Test finds this overload through the namespace of ShownBox and prints it when a comparison
// fails. It frees the result with delete[], hence qstrdup. Buttons are in hex, so Ok with Cancel
// reads 0x400400.
char* toString(const ShownBox& box)
{
    const QString text =
        QStringLiteral("ShownBox(title \"%1\", text \"%2\", buttons 0x%3, icon %4)")
            .arg(box.title, box.text)
            .arg(int(box.buttons.toInt()), 0, 16)
            .arg(int(box.icon));
    return qstrdup(text.toUtf8().constData());
}

} // namespace ui

namespace testsupport
{

using ui::MessageService;

MessageScript::MessageScript()
{
    MessageService::clearRecord();
    MessageService::setStandIn(true);
}

MessageScript::~MessageScript()
{
    MessageService::setStandIn(false);
    MessageService::clearRecord();
}

MessageScript& MessageScript::answer(QMessageBox::StandardButton button)
{
    MessageService::setNextAnswer(button);
    return *this;
}

MessageScript& MessageScript::fileName(const QString& name)
{
    MessageService::setNextFileName(name);
    return *this;
}

const std::vector<ui::ShownBox>& MessageScript::boxes() const
{
    return MessageService::shownBoxes();
}

int MessageScript::pending() const
{
    return MessageService::pendingAnswers() + MessageService::pendingFileNames();
}

void MessageScript::clear()
{
    MessageService::clearRecord();
}

ui::ShownBox MessageScript::box(const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::Icon icon, const QString& title)
{
    return ui::ShownBox{title, text, buttons, icon};
}

} // namespace testsupport
