// The hand-over of the finished photo book to the cart: the cart button
// records the pages and the article choice, the parents'-album dialog adds
// its quantities, then the order file is written and the cart opened.
#include "BuchWidget.h"

#include "App.h"
#include "EADialog.h"
#include "OrderItemRoles.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QApplication>
#include <QMessageBox>
#include <QTableView>

#include <memory>

QVariantMap BuchWidget::bookMap() const
{
    // Missing entries travel as null, never left out.
    QVariantMap map;
    map.insert(QStringLiteral("ARTIKELNUMMER"), artikelMap.value(QStringLiteral("ARTIKELNUMMER")));
    map.insert(QStringLiteral("SUBGROUP"), artikelMap.value(QStringLiteral("SUBGROUP")));
    if (artikelMap.contains(QStringLiteral("MAINOPTION"))) {
        const QVariantMap source = artikelMap.value(QStringLiteral("MAINOPTION")).toMap();
        QVariantMap mainOption;
        for (const QString& key : {QStringLiteral("ITEM_SELECTED"), QStringLiteral("FB_FILENAME"),
                                  QStringLiteral("FB_ORIGINAL")})
            mainOption.insert(key, source.value(key));
        map.insert(QStringLiteral("MAINOPTION"), mainOption);
    }
    if (artikelMap.contains(QStringLiteral("SUBOPTION"))) {
        const QVariantMap source = artikelMap.value(QStringLiteral("SUBOPTION")).toMap();
        map.insert(QStringLiteral("SUBOPTION"),
                   QVariantMap{{QStringLiteral("ITEM_SELECTED"), source.value(QStringLiteral("ITEM_SELECTED"))}});
    }
    return map;
}

void BuchWidget::WarenkorbButton_clicked()
{
    QVariantList pages;
    for (QTableView* view : pageTables()) {
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            pages.append(model->data(model->index(row, 0), OrderItemRole));
    }
    orderMap.insert(QStringLiteral("orders"), pages);
    orderMap.insert(QStringLiteral("FBMAP"), bookMap());

    // Without a parent the dialog is application-modal on its own; it goes
    // as soon as exec has returned.
    auto dialog = std::make_unique<EADialog>(nullptr, preisInterface, orderMap);
    connect(dialog.get(), &EADialog::SetAccept, this, &BuchWidget::EADialogDlgAccept);
    dialog->exec();
}

void BuchWidget::EADialogDlgAccept(QVariantMap ElternBuchMap)
{
    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
    orderMap.insert(QStringLiteral("EBMap"), ElternBuchMap);

    SafeToFile(ordersDir.absoluteFilePath(aid + QStringLiteral(".dat")));
    if (!orderFileWritten) {
        // Without its file the cart would not know the book: keep the order
        // in place and let the customer try again.
        if (warenkorbButton)
            warenkorbButton->setEnabled(true);
        QMessageBox::critical(this, QStringLiteral("Fehler"),
                              QStringLiteral("Die Bestellung konnte nicht gespeichert werden."));
        return;
    }

    TransferMarker::keepOnlyUnsettled();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit OpenCartSignal(false, aid, warengruppe);
    aid = App::GenerateAID();
}
