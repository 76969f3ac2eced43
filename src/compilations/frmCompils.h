#pragma once

#include "ui/SharedValues.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui
{
class frmCompils;
}

// The compilation entry window: one COMPS record in boxes, to add (EntryMode 2), edit (1) or
// view (4). It works on the COMPS cursor its opener handed over in CompsTable and is shown
// modally. Closing it by its frame counts as Cancel whenever nothing was stored.
class frmCompils : public QDialog
{
    Q_OBJECT

public:
    // Loads at once. To edit or view, the record is the one whose COMPKEY is chosenKey when a key
    // is given (a list row knows its compilation), else the first named SelectedCompName.
    explicit frmCompils(QWidget* parent = nullptr,
                        const std::optional<QString>& chosenKey = std::nullopt);
    ~frmCompils() override;

    bool loadOK() const { return LoadOK; }

    // Stored form of the notes: the box's line breaks as carriage return and line feed.
    static QString notesForField(const QString& boxText);
    static QString notesForBox(const QString& fieldText);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override; // Escape and the frame's close, as Cancel

private:
    void Form_Load(const std::optional<QString>& chosenKey);
    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();
    void PromptAndFocus(const QString& prompt, QWidget* box);
    bool upperCaseKeyPress(QLineEdit* box, QEvent* event);
    void txtNotes_Change();
    struct BoxField {
        QWidget* box;
        std::string_view field;
        QString numberCaption; // a number box's caption; empty for a text box
    };
    QString boxText(const BoxField& b) const; // as stored
    void setBoxText(const BoxField& b, const QString& text);
    bool writeFields(); // false: a box was refused (reported, focus on it), nothing pending
    bool writeField(const BoxField& b, const QString& text);

    std::unique_ptr<Ui::frmCompils> ui;
    QLineEdit* txtKey = nullptr;
    QLabel* lblKey = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtDetails = nullptr;
    QLineEdit* txtFormat = nullptr;
    QLineEdit* txtTracks = nullptr;
    QLineEdit* txtBands = nullptr;
    QLineEdit* txtYear = nullptr;
    QLineEdit* txtLoc = nullptr;
    QPlainTextEdit* txtNotes = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    std::vector<BoxField> m_boxFields;
    ui::CursorRef m_comps;
    std::string m_bookmark; // the record shown, to edit on OK
    bool LoadOK = true;
    QString m_notes; // the notes as they were before the last change
};
