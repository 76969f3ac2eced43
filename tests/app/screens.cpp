// Starts Brellon as the program does, then presses each button of the main window in turn and
// saves a picture of every window that appears (message boxes included), for people to look at.
// usage: brellon-screens SETTINGS_FILE OUT_DIR
#include "app/Startup.h"
#include "app/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace
{

class Photographer : public QObject
{
public:
    Photographer(frmMain* main, QString outDir) : m_main(main), m_out(std::move(outDir))
    {
        m_timer.setInterval(400);
        connect(&m_timer, &QTimer::timeout, this, &Photographer::step);
    }
    void start() { m_timer.start(); }
    int saved() const { return m_saved; }

private:
    // Presses each button in turn; Exit last, which ends the program.
    const QStringList m_buttons{"cmdBand",   "cmdCompilation", "cmdTracks", "Command1",
                                "cmdReport", "cmdRebuild",     "cmdAbout"};

    void save(QWidget* w, const QString& name)
    {
        const QString file = QDir(m_out).filePath(
            QStringLiteral("%1-%2.png").arg(++m_saved, 2, 10, QLatin1Char('0')).arg(name));
        if (w->grab().save(file))
            std::printf("%s\n", qPrintable(file));
        else
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }

    // Some windows are photographed with something in them.
    static void prepare(QWidget* w)
    {
        if (QLatin1String(w->metaObject()->className()) == QLatin1String("frmCompSearch")) {
            auto* pattern = w->findChild<QLineEdit*>(QStringLiteral("txtBand"));
            auto* search = w->findChild<QPushButton*>(QStringLiteral("cmdSearch"));
            if (pattern && search) {
                pattern->setText(QStringLiteral("an"));
                search->click();
            }
        }
    }

    void step()
    {
        if (m_next == 0 && !m_pressed) {
            save(m_main, "frmMain");
            m_seen.insert(m_main);
        }
        // Forget windows that have gone (a new one may reuse an old address).
        QSet<QWidget*> alive;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && m_seen.contains(w))
                alive.insert(w);
        }
        m_seen = alive;
        // Whatever the last press showed: photograph it, then close it.
        bool found = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || m_seen.contains(w))
                continue;
            found = true;
            prepare(w);
            const QString kind = qobject_cast<QMessageBox*>(w)
                                     ? m_buttons.value(m_next - 1) + "-message"
                                     : QString::fromLatin1(w->metaObject()->className());
            save(w, kind);
            m_seen.insert(w);
            QTimer::singleShot(0, w, [w] {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    box->done(QMessageBox::Ok);
                else
                    w->close();
            });
        }
        if (found)
            return; // look again after they closed: one window can open another
        m_pressed = false;
        if (m_next == m_buttons.size()) {
            m_timer.stop();
            QCoreApplication::exit(m_saved > 0 ? 0 : 1);
            return;
        }
        auto* button = m_main->findChild<QPushButton*>(m_buttons.at(m_next++));
        m_pressed = true;
        // Pressed from the event loop, so that a modal window's exec() does not stop this timer.
        QTimer::singleShot(0, button, [button] { button->click(); });
    }

    QPointer<frmMain> m_main;
    QString m_out;
    QTimer m_timer;
    QSet<QWidget*> m_seen;
    qsizetype m_next = 0;
    bool m_pressed = false;
    int m_saved = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: brellon-screens SETTINGS_FILE OUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    std::unique_ptr<frmMain> main = app::startUp(QString::fromLocal8Bit(argv[1]));
    if (!main)
        return 1;
    main->setExitAction([] {});
    Photographer photographer(main.get(), out);
    photographer.start();
    return application.exec();
}
