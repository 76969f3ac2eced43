/*
 * Checks that a callback registered for a dialog type runs while such a dialog is open, is held
 * back while another type is shown, and gives up when none appears. The tests that show a dialog
 * register their driver first and then call exec(), because exec() blocks until the dialog closes
 * and a later statement could no longer act on it. The driver's flags are read after exec() has
 * returned.
 */
#include "support/ModalDriver.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

using testsupport::ModalDriver;

namespace
{

class NameDialog : public QDialog
{
    Q_OBJECT

public:
    NameDialog()
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName("txtName");
        layout->addWidget(edit);
        ok = new QPushButton("&OK", this);
        ok->setObjectName("cmdOK");
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    QLineEdit* edit;
    QPushButton* ok;
};

class OtherDialog : public QDialog
{
    Q_OBJECT
};

} // namespace

class tst_ModalDriver : public QObject
{
    Q_OBJECT

private slots:
    void actsOnModalWindow();
    void waitsForTheRightType();
    void windowLeftOpenIsClosed();
    void nothingShown();
};

void tst_ModalDriver::actsOnModalWindow()
{
    NameDialog dialog;
    // The dialog's children are found by object name; the click on cmdOK reaches accept() through
    // the connection made in NameDialog, which is what ends exec() below.
    auto driver = ModalDriver::whenShown<NameDialog>([](NameDialog* d) {
        QTest::keyClicks(d->findChild<QLineEdit*>("txtName"), "Abba");
        QTest::mouseClick(d->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.ran());
    QVERIFY(!driver.leftOpen());
    QCOMPARE(dialog.edit->text(), QString("Abba"));
}

void tst_ModalDriver::waitsForTheRightType()
{
    // A window of another type shown first is passed by.
    OtherDialog other;
    NameDialog dialog;
    auto driver = ModalDriver::whenShown<NameDialog>([](NameDialog* d) { d->ok->click(); });
    // The loops nest: other.exec() runs this callback, which runs dialog.exec(), in which the
    // first driver clicks OK. The inner dialog has to close before o->accept() can end the outer
    // one.
    auto first = ModalDriver::whenShown<OtherDialog>([&](OtherDialog* o) {
        QVERIFY(!driver.ran());
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        o->accept();
    });
    QCOMPARE(other.exec(), int(QDialog::Accepted));
    QVERIFY(first.ran());
    QVERIFY(driver.ran());
}

void tst_ModalDriver::windowLeftOpenIsClosed()
{
    NameDialog dialog;
    // The empty callback closes nothing, so Rejected can only come from the driver's own closing
    // of the dialog. ran() and leftOpen() are then both true.
    auto driver = ModalDriver::whenShown<NameDialog>([](NameDialog*) {}, 50);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(driver.ran());
    QVERIFY(driver.leftOpen());
}

void tst_ModalDriver::nothingShown()
{
    auto driver = ModalDriver::whenShown<NameDialog>([](NameDialog*) {}, 20);
    // The macro keeps the event loop turning until the condition holds; a plain QVERIFY would look
    // once, before the time had passed.
    QTRY_VERIFY(driver.timedOut());
    QVERIFY(!driver.ran());
}

QTEST_MAIN(tst_ModalDriver)
#include "tst_modaldriver.moc"
