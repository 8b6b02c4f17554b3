/*
 * Builds the surroundings in which the order-item classes are tested: a fixed article list, order
 * tables in tabs, a scripted format chooser and a shared keyboard scenario for the edit dialog. A
 * line starts in makeLine(), is stored as a variant in a table row by buildRow(), and comes back
 * out through lineAt(). addLine() picks the table by article and surface or opens a new tab, and
 * FormatWechselSlot() files a changed line again by the same route. The price component is passed
 * in as a plain pointer, so it must outlive the host and the chooser.
 */
#include "OrderTestSupport.h"

#include "EditDialog.h"
#include "KvKit.h"
#include "OrderDelegate.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderDelegateEditButton.h"
#ifndef KV_PHOTOBOOK
#include "OrderDelegateSpinBox.h"
#endif

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QStandardItem>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

namespace testsupport {

// Surfaces, product group and both prices are the same for whatever is built here; catalogue()
// overwrites the prices where a test needs others. The short name starts out equal to the article
// number.
ArtikelStruct article(const QString& nr, const QString& name, int breite, int hoehe, int dpi, QStringList flags)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = name;
    a.Kurzbezeichnung = nr;
    a.Breite = breite;
    a.Hoehe = hoehe;
    a.Aufloesung = dpi;
    a.Oberflaechen = {QStringLiteral("glänzend"), QStringLiteral("matt")};
    a.Flags = flags;
    a.Warengruppe = QStringLiteral("BILD");
    a.Preis = 0.29;
    a.PreisNetto = 0.24;
    return a;
}

QList<ArtikelStruct> catalogue()
{
    QList<ArtikelStruct> list;
    list << article(QStringLiteral("P150"), QStringLiteral("Fotoabzug 10x15"), 150, 100)
         << article(QStringLiteral("P300"), QStringLiteral("Poster 20x30"), 300, 200)
         << article(QStringLiteral("P600"), QStringLiteral("Poster 40x60"), 600, 400)
         << article(QStringLiteral("P100H"), QStringLiteral("Hochformat 15x10"), 100, 150)
         << article(QStringLiteral("P250"), QStringLiteral("Fotoabzug 250"), 150, 100, 250)
         << article(QStringLiteral("P000"), QStringLiteral("Ohne Format"), 0, 0);
    // The two surcharge articles have no size, no resolution and an empty flag list, which sets
    // them apart from P000, which also has no size but keeps the default 300 dpi and flags.
    ArtikelStruct add1 = article(QStringLiteral("ADD1"), QStringLiteral("Passepartout"), 0, 0, 0, {});
    add1.Kurzbezeichnung = QStringLiteral("PP weiß");
    add1.Preis = 2.5;
    add1.PreisNetto = 2.1;
    ArtikelStruct add2 = article(QStringLiteral("ADD2"), QStringLiteral("Rahmenzuschlag"), 0, 0, 0, {});
    add2.Kurzbezeichnung = QStringLiteral("Rahmen");
    add2.Preis = 3.5;
    add2.PreisNetto = 2.94;
    list << add1 << add2;
    return list;
}

void addEditDialogKeyRows()
{
    QTest::addColumn<QString>("before");
    // QFETCH needs the exact column type, so the Qt::Key values are cast to int here and turned
    // back into Qt::Key when the key is pressed.
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << QString() << int(Qt::Key_Return);
    QTest::newRow("Escape") << QString() << int(Qt::Key_Escape);
    QTest::newRow("Enter after nächster Artikel") << QStringLiteral("btArtikelNext") << int(Qt::Key_Return);
    QTest::newRow("Enter after Format / Oberfläche ändern") << QStringLiteral("pushButton") << int(Qt::Key_Return);
#ifndef KV_PHOTOBOOK
    // The photo-book dialog has no spinBoxMenge, so this row would fail there when the widget is
    // looked up.
    QTest::newRow("Enter after typing the quantity") << QStringLiteral("spinBoxMenge") << int(Qt::Key_Return);
#endif
}

// A failed QVERIFY or QCOMPARE leaves only this function, not the test slot that called it, so
// callers should do nothing afterwards that relies on success.
void editDialogKeys(const QString& before, int key)
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    OrderItemModel* model = nullptr;
    // The three lines share article and surface, so addLine() returns the same model each time.
    // Three are needed because FormatWechselSlot() takes a row out before putting it back: with a
    // single line the table would be emptied and its page deleted, and the model pointer used
    // below would dangle.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        model = host.addLine(host.makeLine(QStringLiteral("P150"), QStringLiteral("/x/") + QLatin1String(n),
                                           QSize(3000, 2000), 2, 1000 + n[0]));
    QPointer<EditDialog> dlg = new EditDialog(&host, host.formatDialog, model, 0, &preis);
    QObject::connect(dlg.data(), &EditDialog::FormatWechselSignal, &host, &OrderTestHost::FormatWechselSlot);
    // The spy is an object of its own, so the recorded result can still be read after the dialog
    // has been deleted.
    QSignalSpy finished(dlg.data(), &QDialog::finished);
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("pushButton_3"));
    QVERIFY(cancel);
    QVERIFY(kvtest::openForKeyboard(
        dlg, [&] { dlg->open(); dlg->waitForPreview(); }, cancel, false));

    // Counts the moves to another line, since a move stores the line it leaves and so adds one
    // call of FormatWechselSlot().
    int steps = 0;
    if (before == QLatin1String("spinBoxMenge")) {
        auto* menge = dlg->findChild<QSpinBox*>(before);
        QVERIFY(menge);
        menge->setFocus(Qt::MouseFocusReason);
        // Typing must replace the old quantity 2; without the selection the 7 would be added to it
        // as a second digit.
        menge->selectAll();
        QTest::keyClicks(menge, QStringLiteral("7"));
    } else if (!before.isEmpty()) {
        auto* clicked = dlg->findChild<QPushButton*>(before);
        QVERIFY(clicked && clicked->isEnabled());
        QTest::mouseClick(clicked, Qt::LeftButton);
        // The clicked button has to keep the focus, because the case under test is a key press
        // that reaches this button first.
        QCOMPARE(QApplication::focusWidget(), clicked);
        steps = before == QLatin1String("btArtikelNext") ? 1 : 0;
        QCOMPARE(dlg->currentRow(), steps);
    }
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(focus != cancel, "the keyboard focus is on Abbrechen");
    // Taken after the click, since a click on the format button may itself preselect a line in the
    // chooser. Only a run caused by the key press changes the number compared below.
    const int chooserRuns = host.formatDialog->preselected.size();

    // The key goes to the focus widget and not to the dialog, as a real key press would, so a
    // focused button gets its chance to react to Enter.
    QTest::keyClick(focus, Qt::Key(key));
    // Deletion of the dialog may wait for the event loop, which QTRY_VERIFY keeps running until
    // the pointer is null or the time is up.
    QTRY_VERIFY(dlg.isNull());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(host.formatDialog->preselected.size(), chooserRuns);
    if (key == Qt::Key_Escape) {
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QCOMPARE(host.formatWechselCalls, 0);
        return;
    }
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // Stored on "Fertig", and before that at each step.
    QCOMPARE(host.formatWechselCalls, steps + 1);
    QCOMPARE(model->rowCount(), 3);
    // Row 0 is still the line the dialog was opened on, because FormatWechselSlot() puts an
    // unchanged line back at its old row.
    QCOMPARE(host.lineAt(model, 0).Menge, before == QLatin1String("spinBoxMenge") ? 7 : 2);
}

} // namespace testsupport

// Shows no window and returns at once. The choice is emitted before the return, so a directly
// connected receiver has it by the time the caller sees Accepted. An empty nextArtNr plays the
// customer who cancels: nothing is emitted.
int FormatSelectDialog::exec()
{
    OrderItem chosen(m_preis->GetArtikelListe());
    chosen.Artikel = m_preis->GetArtikel(nextArtNr);
    chosen.CurrentOberflaeche = nextOberflaeche;
    if (!nextArtNr.isEmpty())
        emit OrderItemSelected(chosen);
    return nextArtNr.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
}

OrderTestHost::OrderTestHost(PreisInterface* preis_)
    : preis(preis_)
{
    auto* layout = new QVBoxLayout(this);
    tabs = new RichTextTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabs);
    formatDialog = new FormatSelectDialog(this, preis);
    resize(900, 600);
}

OrderItem OrderTestHost::makeLine(const QString& artNr, const QString& path, const QSize& imageSize, int menge,
                                  unsigned int id, const QString& oberflaeche)
{
    OrderItem line(preis->GetArtikelListe());
    line.Artikel = preis->GetArtikel(artNr);
    line.FilePath = path;
    line.ImageSize = imageSize;
    line.Menge = menge;
    line.id = id;
    line.CurrentOberflaeche = oberflaeche;
    line.AusschnittRect = EditDialog::defaultCrop(imageSize, line.Artikel.Breite, line.Artikel.Hoehe);
    // Both crops start out equal, so a new line counts as not yet changed from its original crop.
    line.AusschnittRectOriginal = line.AusschnittRect;
    return line;
}

// Columns 0 and 2 carry the whole line, column 0 also the quantity under its own role; columns 1
// and 3 stay empty for their delegates. The caller must hand the items to a model, which then owns
// them.
QList<QStandardItem*> OrderTestHost::buildRow(const OrderItem& line) const
{
    auto* c0 = new QStandardItem(line.FilePath);
    c0->setEditable(false);
    QPixmap thumb(line.FilePath);
    // A path that cannot be loaded gives a null pixmap, and the row then simply has no icon.
    if (!thumb.isNull())
        c0->setData(QIcon(thumb), Qt::DecorationRole);
    c0->setData(line.toVariant(), OrderItemRole);
    c0->setData(line.Menge, MengeRole);
    auto* c1 = new QStandardItem;
    auto* c2 = new QStandardItem(line.FilePath);
    c2->setData(line.toVariant(), OrderItemRole);
    auto* c3 = new QStandardItem;
    return {c0, c1, c2, c3};
}

QList<OrderItemModel*> OrderTestHost::models() const
{
    QList<OrderItemModel*> list;
    for (int i = 0; i < tabs->count(); ++i)
        for (OrderItemModel* m : tabs->widget(i)->findChildren<OrderItemModel*>())
            list << m;
    return list;
}

// Tables without rows are passed over, so a line is never filed into an emptied one. Returns null
// when no table fits, which makes addLine() open a new tab.
OrderItemModel* OrderTestHost::modelFor(const QString& artNr, const QString& oberflaeche) const
{
    for (OrderItemModel* m : models()) {
        const OrderItem t = m->GetOrderItem();
        if (t.Artikel.ArtNr == artNr && t.CurrentOberflaeche == oberflaeche && m->rowCount() > 0)
            return m;
    }
    return nullptr;
}

// Reads the copy in column 0, the one SpinBoxValueChanged() keeps up to date. The row is not
// checked, so it must exist.
OrderItem OrderTestHost::lineAt(OrderItemModel* model, int row) const
{
    OrderItem line(preis->GetArtikelListe());
    line.fromVariant(model->data(model->index(row, 0), OrderItemRole));
    return line;
}

OrderItemModel* OrderTestHost::addLine(const OrderItem& line, int row)
{
    OrderItemModel* model = modelFor(line.Artikel.ArtNr, line.CurrentOberflaeche);
    if (!model) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("Maincontainer"));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QTableView(page);
        layout->addWidget(view);
        // The same id goes to the tab and to its model, and the tab text below is set through it.
        // The tab must exist first, since SetTabUID() needs its index.
        const unsigned int uid = OrderItemModel::drawUniqueLineId({});
        const int idx = tabs->addTab(page, QString());
        tabs->SetTabUID(idx, uid);
        model = new OrderItemModel(page, view, nullptr, QStringLiteral("1700000000123"), uid, line, preis);
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setShowGrid(false);
        view->horizontalHeader()->hide();
        view->horizontalHeader()->setStretchLastSection(true);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(80);
        view->setColumnWidth(0, 100);
        view->setColumnWidth(1, 60);
        view->setColumnWidth(2, 180);
        view->setFrameStyle(0);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QList<ArtikelStruct> list = preis->GetArtikelListe();
        auto* d0 = new OrderDelegate(view, list);
        auto* d2 = new OrderDelegateEditButton(view, list, preis);
        auto* d3 = new OrderDelegateDeleteButton(view, list);
        view->setItemDelegateForColumn(0, d0);
        view->setItemDelegateForColumn(2, d2);
        view->setItemDelegateForColumn(3, d3);
#ifndef KV_PHOTOBOOK
        auto* d1 = new OrderDelegateSpinBox(view, list);
        view->setItemDelegateForColumn(1, d1);
        connect(d1, &OrderDelegateSpinBox::valueChanged, this, &OrderTestHost::SpinBoxValueChanged);
#endif
        // Clicks on columns 0 and 2 land in the same list. The entries hold a QPointer, so they
        // turn null when their table is deleted.
        connect(d0, &OrderDelegate::ButtonClick, this,
                [this](int r, OrderItemModel* m) { editClicks.append({r, m}); });
        connect(d2, &OrderDelegateEditButton::ButtonClick, this,
                [this](int r, OrderItemModel* m) { editClicks.append({r, m}); });
        connect(d3, &OrderDelegateDeleteButton::ButtonClick, this,
                [this](int r, OrderItemModel* m) { deleteClicks.append({r, m}); });
        tabs->SetTabTextSlot(uid, line.Artikel.Bezeichnung, line.CurrentOberflaeche);
    }
    if (row < 0 || row >= model->rowCount()) {
        model->appendRow(buildRow(line));
        // The row must name the real position for the editor below: appending with -1 to a table
        // of two lines gives 2.
        row = model->rowCount() - 1;
    } else {
        model->insertRow(row, buildRow(line));
    }
#ifndef KV_PHOTOBOOK
    // A persistent editor belongs to one index and goes with its row, so it is opened anew
    // whenever a line is filed.
    model->GetTableView()->openPersistentEditor(model->index(row, 1));
#endif
    return model;
}

void OrderTestHost::FormatWechselSlot(int row, OrderItemModel* model)
{
    // Counted before the checks, so calls that are then ignored are included.
    ++formatWechselCalls;
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // The copy must be made before removeRow(), which destroys the items holding the data.
    const OrderItem line = lineAt(model, row);
    model->removeRow(row);
    if (model->rowCount() == 0) {
        QWidget* page = qobject_cast<QWidget*>(model->parent());
        // removeTab() does not delete the page. Taking it out first hides its model from
        // modelFor(), and deleteLater() keeps that model alive for callers still on the stack.
        tabs->removeTab(tabs->indexOf(page));
        page->deleteLater();
    }
    addLine(line, row);
}

void OrderTestHost::SpinBoxValueChanged(int value, int row, QAbstractItemModel* model)
{
    if (row < 0 || !model)
        return;
    const QModelIndex idx = model->index(row, 0);
    // The whole map is read, changed in one key and written back, so the other fields of the line
    // survive. MengeRole is written too, to keep both quantities equal.
    QVariantMap map = model->data(idx, OrderItemRole).toMap();
    map.insert(QStringLiteral("Menge"), value);
    model->setData(idx, map, OrderItemRole);
    model->setData(idx, value, MengeRole);
}
