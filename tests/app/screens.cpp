// Starts Brellon as the program does, then presses each button of the main window in turn and
// saves a picture of every window that appears (message boxes included), for people to look at.
// Some windows are toured before they close: their own buttons are pressed in turn, so that the
// windows they open are photographed too.
// usage: brellon-screens SETTINGS_FILE OUT_DIR
// BRELLON_SCREENS_FONT_SCALE=1.25 in the environment shows the windows at 1.25 times the default
// font size (QT_FONT_DPI would scale whole windows instead, which shows no layout fault).
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "app/frmWelcome.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <functional>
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

    using TourStep = std::function<void(QWidget*)>;
    static TourStep press(const char* name)
    {
        return [name](QWidget* w) {
            if (auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name)))
                b->click();
        };
    }
    static TourStep chooseFirstRow(const char* list)
    {
        return [list](QWidget* w) {
            auto* view = w->findChild<QListView*>(QString::fromLatin1(list));
            if (view && view->model() && view->model()->rowCount() > 0)
                view->setCurrentIndex(view->model()->index(0, 0));
        };
    }
    // The row of this text, or the first row when there is none.
    static TourStep chooseRow(const char* list, const char* text)
    {
        return [list, text](QWidget* w) {
            auto* view = w->findChild<QListView*>(QString::fromLatin1(list));
            if (!view || !view->model() || view->model()->rowCount() == 0)
                return;
            const auto found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole,
                                                    QString::fromUtf8(text), 1, Qt::MatchExactly);
            view->setCurrentIndex(found.isEmpty() ? view->model()->index(0, 0) : found.first());
        };
    }
    // Per window class: what is pressed in it, one step per look, before it is closed.
    const QHash<QString, QList<QList<TourStep>>> m_tours{
        {"frmCompList",
         {{press("cmdCompilation_0")},
          {chooseFirstRow("lstCompilations"), press("cmdCompilation_1")},
          // The sample's compilation that shows every conjunction.
          {chooseRow("lstCompilations", "Summer Hits"), press("cmdTracks")}}},
        // Merge Into... on the artist list's selected artist.
        {"frmBandList",
         {{chooseRow("lstBands", "the big ocean"),
           [](QWidget* w) {
               if (auto* merge = w->findChild<QAction*>("mnuMergeInto"))
                   merge->trigger();
           }}}},
        // The second artist entry window, on the grid's first row.
        {"frmBandList2", {{[](QWidget* w) {
             w->findChild<QCheckBox*>("chkOldEdit")->setChecked(false);
             w->findChild<QAbstractButton*>("cmdBand_1")->click();
         }}}},
    };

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
            if (!m_touring && m_tours.contains(kind)) {
                m_touring = w;
                m_tourStep = 0;
                continue;
            }
            QTimer::singleShot(0, w, [w] {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    box->done(QMessageBox::Ok);
                else
                    w->close();
            });
        }
        if (found)
            return; // look again after they closed: one window can open another
        if (m_touring) {
            QWidget* w = m_touring;
            const auto& tour = m_tours.value(QString::fromLatin1(w->metaObject()->className()));
            if (w->isVisible() && m_tourStep < tour.size()) {
                const QList<TourStep> actions = tour.at(m_tourStep++);
                // From the event loop, as the main window's buttons are pressed.
                QTimer::singleShot(0, w, [w, actions] {
                    for (const TourStep& act : actions)
                        act(w);
                });
                return;
            }
            m_touring = nullptr;
            if (w->isVisible()) {
                QTimer::singleShot(0, w, [w] { w->close(); });
                return;
            }
        }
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
    QPointer<QWidget> m_touring; // the window being toured
    qsizetype m_tourStep = 0;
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
    bool scaled = false;
    const double fontScale = qEnvironmentVariable("BRELLON_SCREENS_FONT_SCALE").toDouble(&scaled);
    if (scaled && fontScale > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * fontScale);
        QApplication::setFont(font);
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    {
        // The first start's window, as a home without a catalogue shows it.
        frmWelcome welcome(QString::fromLocal8Bit(argv[1]), app::defaultDatabasePath());
        welcome.show();
        QApplication::processEvents();
        const QString file = QDir(out).filePath(QStringLiteral("00-frmWelcome.png"));
        if (welcome.grab().save(file))
            std::printf("%s\n", qPrintable(file));
    }
    std::unique_ptr<frmMain> main = app::startUp(QString::fromLocal8Bit(argv[1]));
    if (!main)
        return 1;
    main->setExitAction([] {});
    Photographer photographer(main.get(), out);
    photographer.start();
    return application.exec();
}
