#include "app/frmMain.h"

#include "artists/frmBandList.h"
#include "artists/frmBandList2.h"
#include "compilations/frmCompList.h"
#include "search/frmCompSearch.h"
#include "tracks/frmCompTrks.h"
#include "ui/About.h"
#include "ui/MessageService.h"
#include "ui_frmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

frmMain::frmMain(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmMain>()),
      m_exit([] { QCoreApplication::exit(0); })
{
    ui->setupUi(this);
    // Fixed border: no resizing, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());

    connect(ui->cmdReport, &QPushButton::clicked, this, &frmMain::cmdReport_Click);
    connect(ui->cmdRebuild, &QPushButton::clicked, this, &frmMain::cmdRebuild_Click);
    connect(ui->cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);

    // One instance of each window, brought forward when it is shown again; a factory that
    // answers nullptr has reported its failed load.
    registerWindow(ui->cmdBand, QStringLiteral("frmBandList"), [] { return frmBandList::load(); });
    registerWindow(ui->cmdCompilation, QStringLiteral("frmCompList"),
                   [] { return frmCompList::load(); });
    registerWindow(ui->cmdTracks, QStringLiteral("frmCompSearch"),
                   [] { return frmCompSearch::load(); });
    registerWindow(ui->Command1, QStringLiteral("frmBandList2"),
                   [] { return frmBandList2::load(); });
}

frmMain::~frmMain() = default;

void frmMain::registerWindow(QAbstractButton* button, const QString& name,
                             ui::WindowRegistry::Factory make)
{
    connect(button, &QAbstractButton::clicked, this,
            [this, name, make = std::move(make)] { m_windows.show(name, make); });
}

void frmMain::setExitAction(std::function<void()> action)
{
    m_exit = std::move(action);
}

void frmMain::cmdReport_Click()
{
    ui::MessageService::messageBox(this, QStringLiteral("Sorry, reports no working."));
}

void frmMain::cmdRebuild_Click()
{
    ui::MessageService::messageBox(this, QStringLiteral("Not written, yet!"));
}

void frmMain::cmdAbout_Click()
{
    ui::ShowAbout(this);
}

void frmMain::cmdExit_Click()
{
    // Ending at once would drop the rows a tracks window has not saved: each such window asks
    // its own Exit question first.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* tracksWindow = qobject_cast<frmCompTrks*>(w);
        if (tracksWindow && tracksWindow->isVisible() && !tracksWindow->mayExit())
            return;
    }
    m_exit();
}

void frmMain::keyPressEvent(QKeyEvent* event)
{
    // Exit is the window's cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->cmdExit->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
