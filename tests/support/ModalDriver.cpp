#include "support/ModalDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace testsupport
{

struct ModalDriver::State {
    std::function<bool(QWidget*)> tryAct;
    QDeadlineTimer deadline;
    int timeLimitMs = 0;
    QTimer timer;
    QDeadlineTimer activation; // how long a shown window may take to become active
    QPointer<QWidget> acted;
    bool ran = false;
    bool timedOut = false;
    bool leftOpen = false;
};

namespace
{

// The window a test would see now: the active modal one first, then the visible top-levels.
QList<QWidget*> candidates()
{
    QList<QWidget*> found;
    if (QWidget* modal = QApplication::activeModalWidget())
        found.append(modal);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !found.contains(w))
            found.append(w);
    }
    return found;
}

void closeWindow(QWidget* w)
{
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

} // namespace

ModalDriver ModalDriver::start(std::function<bool(QWidget*)> tryAct, int timeLimitMs)
{
    ModalDriver driver;
    auto state = std::make_shared<State>();
    state->tryAct = std::move(tryAct);
    state->timeLimitMs = timeLimitMs;
    state->deadline = QDeadlineTimer(timeLimitMs);
    state->activation = QDeadlineTimer(2000);
    state->timer.setInterval(10);
    // The timer holds the state only weakly; the driver (and so the test) owns it.
    std::weak_ptr<State> weak = state;
    QObject::connect(&state->timer, &QTimer::timeout, [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        if (!s->ran) {
            for (QWidget* w : candidates()) {
                // Focus moves only in the active window: acting before the (asynchronous)
                // activation leaves QApplication::focusWidget() empty on a loaded machine.
                if (!w->isActiveWindow() && !s->activation.hasExpired())
                    continue;
                if (s->tryAct(w)) {
                    s->ran = true;
                    s->acted = w;
                    s->deadline = QDeadlineTimer(s->timeLimitMs);
                    return;
                }
            }
            if (s->deadline.hasExpired()) {
                s->timedOut = true;
                s->timer.stop();
            }
            return;
        }
        // After the action: make sure the window does not stay open for ever.
        if (!s->acted || !s->acted->isVisible()) {
            s->timer.stop();
        } else if (s->deadline.hasExpired()) {
            s->leftOpen = true;
            s->timer.stop();
            closeWindow(s->acted);
        }
    });
    state->timer.start();
    driver.m_state = std::move(state);
    return driver;
}

bool ModalDriver::ran() const
{
    return m_state && m_state->ran;
}

bool ModalDriver::timedOut() const
{
    return m_state && m_state->timedOut;
}

bool ModalDriver::leftOpen() const
{
    return m_state && m_state->leftOpen;
}

} // namespace testsupport
