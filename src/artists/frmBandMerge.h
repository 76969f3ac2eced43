#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

namespace Ui
{
class frmBandMerge;
}

namespace artists
{
class BandListModel;
}

namespace store
{
class IndexRows;
}

// Asks which artist another one is merged into: every other artist by name, with the artist
// list's search box (the first name not less than what is typed is selected). OK answers
// Accepted with one selected; Cancel and Esc answer Rejected.
class frmBandMerge : public QDialog
{
    Q_OBJECT

public:
    // names: the artists to choose from, in name order; merged: the name of the one merged away.
    frmBandMerge(QWidget* parent, const QString& merged, const std::vector<QString>& names);
    // The same, the artists as rows of the name index (each name read when shown).
    frmBandMerge(QWidget* parent, const QString& merged, store::IndexRows rows);
    ~frmBandMerge() override;

    // The name chosen; empty when none.
    QString chosenName() const;

private:
    frmBandMerge(QWidget* parent, const QString& merged);
    void txtSearch_Change();
    void selectRow(int row);
    int selectedRow() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<Ui::frmBandMerge> ui;
    artists::BandListModel* m_model = nullptr;
};
