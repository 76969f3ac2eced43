#include "ui/MessageService.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>

#include <deque>

namespace ui
{

namespace
{

// shown and over grow together, so the same index in both belongs to one box. over holds QPointers
// because a window may be destroyed before the record is read; its entry then reads as null.
struct StandIn {
    bool on = false;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    std::vector<ShownBox> shown;
    std::vector<QPointer<QWidget>> over;
    int fileDialogs = 0;
    int hourglasses = 0;
    int hourglassDepth = 0;
};

// The object is built at the first call, so it does not depend on the order in which other static
// objects are set up.
StandIn& standIn()
{
    static StandIn s;
    return s;
}

QString describe(const ShownBox& box)
{
    return QStringLiteral("title \"%1\", text \"%2\"").arg(box.title, box.text);
}

} // namespace

QWidget* MessageService::ownerFor(QWidget* parent)
{
    // Climbs from window to window, not widget to widget: for a button in a dialog still hidden,
    // whose parent is the shown main window, it tests the dialog first and then answers the main
    // window.
    for (QWidget* w = parent ? parent->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->isVisible())
            return w;
    // Active windows exist only under a QApplication; with a plain QCoreApplication, or no
    // application object, the answer is null.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                     : nullptr;
}

QMessageBox::StandardButton MessageService::messageBox(QWidget* parent, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::Icon icon, const QString& title)
{
    const ShownBox box{title.isEmpty() ? ProgramTitle : title, text, buttons, icon};
    QWidget* const owner = ownerFor(parent);
    StandIn& s = standIn();
    if (s.on) {
        s.shown.push_back(box);
        s.over.emplace_back(owner);
        if (s.answers.empty())
            qFatal("Unscripted message box: %s", qPrintable(describe(box)));
        const QMessageBox::StandardButton answer = s.answers.front();
        s.answers.pop_front();
        if (!buttons.testFlag(answer))
            qFatal("Scripted answer %d is not a button of the message box: %s", int(answer),
                   qPrintable(describe(box)));
        return answer;
    }
    // Texts join their lines with carriage returns, as the system's message boxes show them.
    QString shown = box.text;
    // The pair has to be replaced first: otherwise "a\r\nb" would end up with two line feeds and
    // show an empty line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox mb(icon, box.title, shown, buttons, owner);
    // By default a message box guesses the format and would render text that looks like HTML as
    // rich text.
    mb.setTextFormat(Qt::PlainText);
    // A short text ("Records read: ...") makes a box narrower than its title bar needs: room
    // for the title and the title bar's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(mb.layout())) {
        const QFontMetrics fm = mb.fontMetrics();
        const int width = fm.horizontalAdvance(box.title) + 8 * fm.height();
        // The spacer has no height and spans all columns of a new last row, so it only sets a
        // minimum width. A title 60 pixels wide in a font 16 high asks for 60 + 8 * 16 = 188. The
        // layout takes ownership of it.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return static_cast<QMessageBox::StandardButton>(mb.exec());
}

void MessageService::showError(QWidget* parent, const std::exception& error)
{
    messageBox(parent, QString::fromUtf8(error.what()), QMessageBox::Ok, QMessageBox::Critical);
}

QString MessageService::getOpenFileName(QWidget* parent)
{
    StandIn& s = standIn();
    if (s.on) {
        ++s.fileDialogs;
        if (s.fileNames.empty())
            qFatal("Unscripted file-open dialog");
        QString name = s.fileNames.front();
        s.fileNames.pop_front();
        return name;
    }
    return QFileDialog::getOpenFileName(ownerFor(parent));
}

// Shares the dialog counter as well as the name queue with getOpenFileName, so names must be
// queued in the order in which dialogs of both kinds appear.
QString MessageService::getExistingDirectory(QWidget* parent, const QString& title,
                                             const QString& startFolder)
{
    StandIn& s = standIn();
    if (s.on) {
        ++s.fileDialogs;
        if (s.fileNames.empty())
            qFatal("Unscripted folder dialog: %s", qPrintable(title));
        QString name = s.fileNames.front();
        s.fileNames.pop_front();
        return name;
    }
    return QFileDialog::getExistingDirectory(ownerFor(parent), title, startFolder);
}

// Switching leaves the queues and the record as they are; clearRecord empties them.
void MessageService::setStandIn(bool on)
{
    standIn().on = on;
}

bool MessageService::standInActive()
{
    return standIn().on;
}

void MessageService::setNextAnswer(QMessageBox::StandardButton answer)
{
    standIn().answers.push_back(answer);
}

void MessageService::setNextFileName(const QString& fileName)
{
    standIn().fileNames.push_back(fileName);
}

// The reference is to the live record: later boxes add to it and clearRecord empties it, so copy
// what must outlast either.
const std::vector<ShownBox>& MessageService::shownBoxes()
{
    return standIn().shown;
}

const std::vector<QPointer<QWidget>>& MessageService::shownOver()
{
    return standIn().over;
}

int MessageService::fileDialogsShown()
{
    return standIn().fileDialogs;
}

int MessageService::pendingAnswers()
{
    return static_cast<int>(standIn().answers.size());
}

int MessageService::pendingFileNames()
{
    return static_cast<int>(standIn().fileNames.size());
}

// Leaves the switch and hourglassDepth alone. The depth counts guards still alive, and zeroing it
// under one would take it to -1 when that guard ends.
void MessageService::clearRecord()
{
    StandIn& s = standIn();
    s.answers.clear();
    s.fileNames.clear();
    s.shown.clear();
    s.over.clear();
    s.fileDialogs = 0;
    s.hourglasses = 0;
}

int MessageService::hourglassesShown()
{
    return standIn().hourglasses;
}

int MessageService::hourglassDepth()
{
    return standIn().hourglassDepth;
}

// Qt stacks override cursors, so each one set here needs its own restore in the destructor; nested
// guards keep the wait cursor until the outermost ends.
Hourglass::Hourglass()
{
    StandIn& s = standIn();
    ++s.hourglasses;
    ++s.hourglassDepth;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

Hourglass::~Hourglass()
{
    --standIn().hourglassDepth;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
}

} // namespace ui
