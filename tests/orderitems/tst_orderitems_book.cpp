// The photo-book build of the order-item classes: hidden tab bar without
// close question, edit dialog without crop mode, effects and quantity, and
// the template check of the delete cell, the keys of the edit dialog.
#include "KvTest.h"

#include "EditDialog.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

// Each test that needs a host builds its own, with the FakePreis declared first so that it is
// destroyed after the host that points to it.
class TstOrderItemsBook : public QObject
{
    Q_OBJECT

private slots:
    void tabsHaveNoBarAndNoQuestion();
    void dialogHasNoCropEffectOrQuantity();
    void formatChangeSetsQuantityOne();
    void checkBoxesStoreOnlyTheirFlags();
    void keyboard_data();
    void keyboard();
    void templateCheck_data();
    void templateCheck();
};

void TstOrderItemsBook::tabsHaveNoBarAndNoQuestion()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1000));
    QVERIFY(host.tabs->tabBar()->isHidden());
    host.tabs->SetTabUID(0, 4711);
    QCOMPARE(host.tabs->GetTabIDX(4711), 0);
    // No tab was given the id 1 here, yet the lookup still answers 0, and the tab bar holds no
    // data: in this build the id does not decide the result.
    QCOMPARE(host.tabs->GetTabIDX(1), 0);
    QVERIFY(!host.tabs->tabBar()->tabData(0).isValid());
    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    emit host.tabs->tabBar()->DelButtonClickedSignal(0);
    // Gives a question time to appear; the answerer would have closed and counted it. The line
    // must still be there afterwards.
    QTest::qWait(100);
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(model->rowCount(), 1);
}

void TstOrderItemsBook::dialogHasNoCropEffectOrQuantity()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 3, 1000));
    QPointer<EditDialog> dlg = new EditDialog(&host, host.formatDialog, model, 0, &preis);
    dlg->open();
    dlg->waitForPreview();
    for (const char* name : {"spinBoxMenge", "rbBeschnitten", "rbUnbeschnitten", "rbFarbe", "rbSephia", "rbSW",
                             "groupBox_2", "groupBox_4"})
        QVERIFY2(!dlg->findChild<QWidget*>(name), name);
    // A control that does exist, which shows that the lookups above fail for the missing widgets
    // and not because the dialog is empty.
    QVERIFY(dlg->findChild<QCheckBox*>("cbDSC"));
    QSignalSpy wechsel(dlg.data(), &EditDialog::FormatWechselSignal);
    dlg->findChild<QPushButton*>("pushButton_2")->click();
    QCOMPARE(wechsel.count(), 1);
    QTRY_VERIFY(dlg.isNull());
    // The signal is only spied on and not connected to FormatWechselSlot(), so the line stays in
    // its table. Its quantity of 3 must survive although the dialog has no field for it.
    QCOMPARE(host.lineAt(host.modelFor("P150"), 0).Menge, 3);
}

void TstOrderItemsBook::formatChangeSetsQuantityOne()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P300", "/x/a.jpg", QSize(4000, 3000), 3, 1000));
    QPointer<EditDialog> dlg = new EditDialog(&host, host.formatDialog, model, 0, &preis);
    dlg->open();
    // Both values must be set before the slot runs, because exec() reads them at that moment and
    // takes an empty article number as a cancel.
    host.formatDialog->nextArtNr = "P150";
    host.formatDialog->nextOberflaeche = "glänzend";
    dlg->on_pushButton_clicked();
    const OrderItem out = host.lineAt(model, 0);
    QCOMPARE(out.Artikel.ArtNr, QStringLiteral("P150"));
    QCOMPARE(out.Menge, 1);
    QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), 3); // the quantity role is not written
    // The full width of 4000 at 3:2 gives a height of about 2666, which leaves 334 rows, 167 above
    // and 167 below. QRect counts its corner points in, hence 167 to 2832.
    QCOMPARE(out.AusschnittRect, QRect(QPoint(0, 167), QPoint(3999, 2832)));
    dlg->on_pushButton_3_clicked();
    // The new format was already written to the model while the dialog was open, so cancelling has
    // to bring the old article back.
    QCOMPARE(host.lineAt(model, 0).Artikel.ArtNr, QStringLiteral("P300"));
}

void TstOrderItemsBook::checkBoxesStoreOnlyTheirFlags()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 4, 1000);
    // Effect and quantity have no widgets in this build, so values other than the defaults would
    // reveal a dialog that writes back more than the flag that was clicked.
    line.CFX = "grey";
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = new EditDialog(&host, host.formatDialog, model, 0, &preis);
    dlg->open();
    dlg->findChild<QCheckBox*>("cbWR")->setChecked(true);
    // Read while the dialog is still open: the flag is stored on the click, without waiting for a
    // confirmation.
    const OrderItem out = host.lineAt(model, 0);
    QVERIFY(out.WR);
    QCOMPARE(out.Menge, 4);
    QCOMPARE(out.CFX, QStringLiteral("grey"));
    dlg->on_pushButton_3_clicked();
}

// The keyboard: Enter confirms ("Fertig"), Escape cancels, also when the
// focus stayed on a button the customer clicked before.
void TstOrderItemsBook::keyboard_data()
{
    testsupport::addEditDialogKeyRows();
}

void TstOrderItemsBook::keyboard()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    testsupport::editDialogKeys(before, key);
}

void TstOrderItemsBook::templateCheck_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("korrekt");
    QTest::newRow("3:2 picture on 150x100") << QSize(3000, 2000) << true;
    // The ratio here is 2:3 against the 3:2 of the article, so a picture turned by 90 degrees
    // counts as fitting.
    QTest::newRow("portrait 3:2 on 150x100") << QSize(2000, 3000) << true;
    // makeLine() gives this line a default crop as well, but a ratio of 1.0 against 1.5 must still
    // be reported as not fitting.
    QTest::newRow("square picture") << QSize(3000, 3000) << false;
    QTest::newRow("no picture size") << QSize(0, 0) << false;
}

void TstOrderItemsBook::templateCheck()
{
    QFETCH(QSize, picture);
    QFETCH(bool, korrekt);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", picture, 1, 1000));
    OrderDelegateDeleteButton cell(nullptr, preis.GetArtikelListe());
    // The item in column 3 is empty; the line itself is stored in columns 0 and 2 of the same row.
    // readLine() must come first, as the check works on the line it loaded.
    cell.readLine(model->index(0, 3));
    QCOMPARE(cell.AusschnittKorrekt(), korrekt);
}

KV_TEST_MAIN(TstOrderItemsBook)
#include "tst_orderitems_book.moc"
