#pragma once

#include "ui/WindowRegistry.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QKeyEvent;

namespace Ui
{
class frmMain;
}

// The main window: large buttons that open the maintenance windows; it holds no data.
//
// A button gets its window by one line in the constructor (frmMain.cpp), for example
//     registerWindow(ui->cmdBand, QStringLiteral("frmBandList"), [] { return new frmBandList; });
// with the window's header included there and its library linked to brellon_mainwindow. Each
// such window then exists at most once (see ui::WindowRegistry). A button without a window stays
// unconnected.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Connects the button's click to showing the named window through the registry.
    void registerWindow(QAbstractButton* button, const QString& name,
                        ui::WindowRegistry::Factory make);

    ui::WindowRegistry& windows() { return m_windows; }

    // What Exit does: ends the program at once (QCoreApplication::exit(0)). Replaceable for
    // callers that run without an event loop.
    void setExitAction(std::function<void()> action);

private slots:
    void cmdReport_Click();
    void cmdRebuild_Click();
    void cmdAbout_Click();
    void cmdExit_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::frmMain> ui;
    ui::WindowRegistry m_windows;
    std::function<void()> m_exit;
};
