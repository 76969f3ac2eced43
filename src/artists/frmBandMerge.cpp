/*
 * Lets the user pick one artist, the answer being simply the selected row, which chosenName()
 * reads. Both public constructors go through the private one, which builds the widgets and the
 * model, and then fill the model and select the first row. Typing and the list keys both end in
 * selectRow, so the focus can stay in the search box.
 */
#include "artists/frmBandMerge.h"

#include "artists/BandListModel.h"
#include "store/IndexRows.h"
#include "ui/ViewSelection.h"
#include "ui_frmBandMerge.h"

#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace
{

constexpr int PageStep = 15;

}

frmBandMerge::frmBandMerge(QWidget* parent, const QString& merged,
                           const std::vector<QString>& names)
    : frmBandMerge(parent, merged)
{
    // The model exists only because the private constructor has already run. Row -1 stands for no
    // selection when there are no names.
    m_model->setNames(names);
    selectRow(m_model->size() > 0 ? 0 : -1);
}

frmBandMerge::frmBandMerge(QWidget* parent, const QString& merged, store::IndexRows rows)
    : frmBandMerge(parent, merged)
{
    m_model->setRows(std::move(rows));
    selectRow(m_model->size() > 0 ? 0 : -1);
}

frmBandMerge::frmBandMerge(QWidget* parent, const QString& merged)
    : QDialog(parent), ui(std::make_unique<Ui::frmBandMerge>())
{
    ui->setupUi(this);
    ui->lblMerged->setText(QStringLiteral("Merge \"%1\" into:").arg(merged));
    m_model = new artists::BandListModel(this);
    ui->lstBands->setModel(m_model);
    // The filter sees the search box's keys before the box itself does.
    ui->txtSearch->installEventFilter(this);
    ui->cmdOK->setDefault(true);
    connect(ui->txtSearch, &QLineEdit::textChanged, this, &frmBandMerge::txtSearch_Change);
    connect(ui->lstBands, &QListView::doubleClicked, this, &QDialog::accept);
    // With nothing selected OK leaves the dialog open; a double click needs no such test, as it
    // always comes from a row.
    connect(ui->cmdOK, &QPushButton::clicked, this, [this] {
        if (selectedRow() >= 0)
            accept();
    });
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->txtSearch->setFocus();
}

// Defined here because the unique_ptr needs the complete Ui class, which the header only declares.
frmBandMerge::~frmBandMerge() = default;

QString frmBandMerge::chosenName() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : m_model->name(row);
}

void frmBandMerge::txtSearch_Change()
{
    if (m_model->size() == 0)
        return;
    const int row = m_model->firstRowNotLess(ui->txtSearch->text());
    // A text beyond every name selects the last row: row 39 of 40.
    selectRow(row < 0 ? m_model->size() - 1 : row);
}

int frmBandMerge::selectedRow() const
{
    return ui::selectedViewRow(ui->lstBands);
}

void frmBandMerge::selectRow(int row)
{
    ui::selectViewRow(ui->lstBands, row);
}

// As in the artist list, the arrows and page keys move the selection while the caret stays in
// the search box.
bool frmBandMerge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->txtSearch && event->type() == QEvent::KeyPress) {
        const int count = m_model->size();
        const int selected = selectedRow();
        // Means "not a list key". It cannot be -1, because Down in an empty list gives min(0, -1)
        // = -1.
        int target = -2;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down:
            target = std::min(selected + 1, count - 1);
            break;
        case Qt::Key_Up:
            target = std::max(selected - 1, 0);
            break;
        case Qt::Key_PageDown:
            // Page moves stop at the ends: from row 30 of 40 down to 39, from row 10 up to 0.
            target = std::min(selected + PageStep, count - 1);
            break;
        case Qt::Key_PageUp:
            target = std::max(selected - PageStep, 0);
            break;
        default:
            break;
        }
        if (target != -2) {
            if (count > 0)
                selectRow(target);
            // The key is used up even when the list is empty, so the caret does not move.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
