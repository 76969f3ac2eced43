#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <exception>
#include <vector>

class QWidget;

namespace ui
{

// The program's title, borne by every message box that names no title of its own.
inline const QString ProgramTitle = QStringLiteral("VANTOR");

// One message box as it was shown (or, under the stand-in, as it would have been).
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool operator==(const ShownBox&) const = default;
};

// Every message box, the file-open dialog and the hourglass go through here.
//
// In the program each box is a QMessageBox. Tests switch on the stand-in: each box is then
// recorded and answered from the scripted queue at once, without showing anything; a box or a
// file dialog with no scripted answer, or an answer that is not among the box's buttons, stops
// the test process with a message naming the box (it can never wait for a click that will not
// come). tests/support offers MessageScript, a guard around the stand-in.
//
// A box (and the file dialog) stands over a window the user can see: the window of the parent
// given, or, while that window is still loading and not shown, the nearest shown window among
// those that opened it (its parent chain); with none, the active window. So a window that fails
// while it loads need not know who opened it.
class MessageService
{
public:
    // The window a box for this parent is placed over; nullptr when no window is shown.
    static QWidget* ownerFor(QWidget* parent);

    // title empty: ProgramTitle. Answers the button pressed (Escape or closing: the box's
    // escape button, as QMessageBox decides).
    static QMessageBox::StandardButton
    messageBox(QWidget* parent, const QString& text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::Icon icon = QMessageBox::NoIcon, const QString& title = QString());

    // An error in the engine's own words, which name the file, the operation and the reason:
    // OK and the critical icon.
    static void showError(QWidget* parent, const std::exception& error);

    // The file-open dialog with the dialog's own defaults (no filter, title or starting folder).
    // Cancel answers the empty text.
    static QString getOpenFileName(QWidget* parent);

    // The folder dialog, starting in startFolder; Cancel answers the empty text. The stand-in
    // answers it from the same queue as the file-open dialog.
    static QString getExistingDirectory(QWidget* parent, const QString& title,
                                        const QString& startFolder);

    // The stand-in (tests only).
    static void setStandIn(bool on);
    static bool standInActive();
    static void setNextAnswer(QMessageBox::StandardButton answer); // queued, first in first out
    static void setNextFileName(const QString& fileName);          // "" scripts a Cancel
    static const std::vector<ShownBox>& shownBoxes();
    static const std::vector<QPointer<QWidget>>& shownOver(); // per box: the window it stood over
    static int fileDialogsShown();
    static int pendingAnswers();   // scripted answers not used yet
    static int pendingFileNames(); // scripted file names not used yet
    static void clearRecord();     // forgets the record and every scripted answer

    // How many hourglass guards were made since the last clearRecord, and how many are alive now.
    static int hourglassesShown();
    static int hourglassDepth();
};

// Shows the hourglass pointer for its lifetime; nests.
class Hourglass
{
public:
    Hourglass();
    ~Hourglass();
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace ui
