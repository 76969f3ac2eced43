#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace testsupport
{

// Acts on a window once it is shown, from inside the event loop that shows it (a modal window's
// exec() blocks the test). Make the driver, then do what shows the window; the action runs on
// the first window of type T that is the active modal widget or a visible top-level window.
// The action should close the window; one left open longer than the time limit is closed
// (rejected) so that the test goes on, and leftOpen() reports it.
//
//     auto entry = testsupport::ModalDriver::whenShown<frmBandEntry>([](frmBandEntry* w) {
//         QTest::keyClicks(w->findChild<QLineEdit*>("txtName"), "Abba");
//         QTest::mouseClick(w->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
//     });
//     QTest::mouseClick(addButton, Qt::LeftButton);
//     QVERIFY(entry.ran());
class [[nodiscard]] ModalDriver
{
public:
    template <class T>
    static ModalDriver whenShown(std::function<void(T*)> action, int timeLimitMs = 10000)
    {
        return start(
            [action = std::move(action)](QWidget* w) {
                T* t = dynamic_cast<T*>(w);
                if (t)
                    action(t);
                return t != nullptr;
            },
            timeLimitMs);
    }

    bool ran() const;      // the action was run
    bool timedOut() const; // no such window was shown within the time limit
    bool leftOpen() const; // the window stayed open after the action and was closed here

private:
    struct State;
    static ModalDriver start(std::function<bool(QWidget*)> tryAct, int timeLimitMs);
    std::shared_ptr<State> m_state;
};

} // namespace testsupport
