/*
 * Sends key presses to a QPlainTextEdit that went through ui::enterPressesDefaultButton() and
 * checks whether the default button was clicked or the box got a line break. The dialog test runs
 * once per table row, with the default button enabled, disabled, hidden or absent. The main window
 * test moves the default from one button to another after the call, so the box has to look the
 * default up at each key press. Both tests count clicks through lambdas connected to the buttons.
 */
#include "ui/DefaultButton.h"

#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

// The rule for multi-line boxes of a window with a default button, on real widgets.
class tst_DefaultButton : public QObject
{
    Q_OBJECT

private slots:
    void multiLineBoxInADialog_data();
    void multiLineBoxInADialog();
    void followsTheDefaultOfAMainWindow();
};

void tst_DefaultButton::multiLineBoxInADialog_data()
{
    QTest::addColumn<QString>("button"); // "enabled", "disabled", "hidden" or "none"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("text"); // the box's text afterwards; it held "ab", caret at the end
    const int enter = Qt::Key_Enter, ret = Qt::Key_Return;
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("Enter presses the default") << "enabled" << ret << none << 1 << "ab";
    QTest::newRow("keypad Enter too") << "enabled" << enter << keypad << 1 << "ab";
    QTest::newRow("Shift+Enter too") << "enabled" << ret << shift << 1 << "ab";
    QTest::newRow("Ctrl+Enter starts a line") << "enabled" << ret << ctrl << 0 << "ab\n";
    QTest::newRow("keypad Ctrl+Enter too") << "enabled" << enter << (ctrl | keypad) << 0 << "ab\n";
    // A disabled default still takes plain Enter: no click and no new line, so the text stays
    // "ab". A hidden one counts as no default, and the same key gives "ab\n".
    QTest::newRow("disabled default: nothing") << "disabled" << ret << none << 0 << "ab";
    QTest::newRow("disabled default, Ctrl+Enter") << "disabled" << ret << ctrl << 0 << "ab\n";
    QTest::newRow("hidden default: the box's own line") << "hidden" << ret << none << 0 << "ab\n";
    QTest::newRow("no default: the box's own line") << "none" << ret << none << 0 << "ab\n";
}

void tst_DefaultButton::multiLineBoxInADialog()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    QFETCH(QString, text);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new QPlainTextEdit(&dialog);
    auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    layout->addWidget(box);
    layout->addWidget(other);
    layout->addWidget(ok);
    // In a QDialog push buttons are autoDefault from the start, and show() makes such a button the
    // default when none is set. Left on, that would spoil the "none" row.
    other->setAutoDefault(false);
    ok->setAutoDefault(false);
    ok->setDefault(button != "none");
    ok->setEnabled(button != "disabled");
    // An explicit hide before show() survives it; the dialog shows just those children that were
    // not hidden by hand.
    ok->setVisible(button != "hidden");
    int pressed = 0, otherPressed = 0;
    connect(ok, &QPushButton::clicked, &dialog, [&] { ++pressed; });
    connect(other, &QPushButton::clicked, &dialog, [&] { ++otherPressed; });
    ui::enterPressesDefaultButton(box);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Typing "ab" leaves the caret at the end, which is why a line break shows up as "ab\n".
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ab"));
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(pressed, clicks);
    QCOMPARE(otherPressed, 0);
    QCOMPARE(box->toPlainText(), text);
    // Other keys are the box's own.
    QTest::keyClicks(box, QStringLiteral("c"));
    QCOMPARE(box->toPlainText(), text + "c");
}

void tst_DefaultButton::followsTheDefaultOfAMainWindow()
{
    QMainWindow window;
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    auto* box = new QPlainTextEdit(client);
    auto* first = new QPushButton(QStringLiteral("First"), client);
    auto* second = new QPushButton(QStringLiteral("Second"), client);
    layout->addWidget(box);
    layout->addWidget(first);
    layout->addWidget(second);
    QStringList pressed;
    connect(first, &QPushButton::clicked, &window, [&] { pressed << "first"; });
    connect(second, &QPushButton::clicked, &window, [&] { pressed << "second"; });
    ui::enterPressesDefaultButton(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The box is still empty here, so the expected "\n" is this key's own line break.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->toPlainText(), QStringLiteral("\n")); // no default yet
    first->setDefault(true);
    QTest::keyClick(box, Qt::Key_Return);
    // Outside a QDialog nothing clears the old default when another button gets it, so the flag is
    // taken off by hand first.
    first->setDefault(false);
    second->setDefault(true);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(pressed, (QStringList{"first", "second"}));
    QCOMPARE(box->toPlainText(), QStringLiteral("\n"));
    // The button is a child of the central widget, not of the window, so the search has to go
    // below direct children.
    QCOMPARE(ui::defaultButtonOf(&window), second);
}

QTEST_MAIN(tst_DefaultButton)
#include "tst_defaultbutton.moc"
