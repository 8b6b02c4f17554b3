// The order hand-off to the cart and the reopening of a handed-over order.
#include "GraphicWidget.h"

#include "App.h"
#include "DialogMenge.h"
#include "GraphicOrderFile.h"
#include "JsonSerializer.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "Workflow.h"
#include "WorkingCopies.h"
#include "ui_GraphicWidget.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopeGuard>

void GraphicWidget::on_WarenkorbButton_clicked()
{
    if (!formReady)
        return;
    int menge = 0;
    {
        DialogMenge dialog(this, orderMenge);
        menge = dialog.exec();
    }
    if (menge <= 0)
        return;

    // The cart takes the wait cursor back when it opens.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ui->WarenkorbButton->setEnabled(false);
    ui->stackedWidget->setCurrentIndex(1);

    static_cast<GraphicInterface*>(this)->SafeToFile(orderFilePath(aid), menge);

    if (!orderSaved) {
        QGuiApplication::restoreOverrideCursor();
        ui->stackedWidget->setCurrentIndex(0);
        ui->WarenkorbButton->setEnabled(true);
        QMessageBox box(QMessageBox::Critical, tr("Fehler"), tr("Die Bestellung konnte nicht gespeichert werden."),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }

    // Loading the other sides announced their content; the button stays off
    // until the next start.
    ui->WarenkorbButton->setEnabled(false);
    TransferMarker::keepOnlyUnsettled();
    emit OpenCartSignal(false, aid, warengruppe);
    aid = App::GenerateAID();
    orderMenge = 1;
}

void GraphicWidget::SafeToFile(QString filename, int menge)
{
    orderSaved = false;
    QStringList written;
    // The renders named below are the order's before its file names them.
    savingFiles = &written;
    const auto saved = qScopeGuard([this]() { savingFiles = nullptr; });
    const QString titleBefore = orderTitel;
    const auto fail = [&]() {
        for (const QString& path : std::as_const(written))
            QFile::remove(path);
        GraphicOrderFile::removeSideRender(imagesDir, thumbDir);
        orderTitel = titleBefore;
    };
    if (!workflow || !serializer || workflow->isBusy()) {
        fail();
        return;
    }

    // The side on screen first: its picture and its stored design.
    GraphicOrderFile::removeSideRender(imagesDir, thumbDir);
    workflow->SaveImage();
    const int current = workflow->currentSide();
    const QVariantList sides = GraphicOrderFile::printSides(workflow->GetArtikel());
    const bool currentInList = current >= 0 && current < sides.size();
    // Only a side with content is ordered; an empty side on screen leaves
    // no picture behind.
    const bool currentOrdered = currentInList && GraphicOrderFile::sideHasContent(sides.at(current).toMap());
    QString currentName;
    if (currentOrdered) {
        if (!GraphicOrderFile::nameSideRender(imagesDir, thumbDir, currentName, written)) {
            fail();
            return;
        }
    } else {
        GraphicOrderFile::removeSideRender(imagesDir, thumbDir);
    }

    // Every other side with content is loaded and rendered in turn, in side
    // order; the first line carries the product, every further one the side
    // surcharge.
    QVariantList lines;
    for (int i = 0; i < sides.size(); ++i) {
        const QVariantMap side = sides.at(i).toMap();
        if (!GraphicOrderFile::sideHasContent(side))
            continue;
        QString name = currentName;
        if (i != current) {
            GraphicOrderFile::removeSideRender(imagesDir, thumbDir);
            workflow->loadCanvas_A(side.value(QStringLiteral("CURRENT_CA")).toMap(), false, true);
            // The render must be this side's: its load and render have run
            // to their end, and its design came through whole.
            const bool rendered = GraphicOrderFile::runWorkflowQueue(workflow)
                                  && workflow->currentSide() == i
                                  && GraphicOrderFile::sideHasContent(
                                      GraphicOrderFile::printSides(workflow->GetArtikel()).value(i).toMap());
            if (!rendered || !GraphicOrderFile::nameSideRender(imagesDir, thumbDir, name, written)) {
                fail();
                return;
            }
        }
        lines.append(GraphicOrderFile::orderLine(side, i, lines.isEmpty(), aid, name, menge));
    }

    QVariantMap order;
    order.insert(QStringLiteral("orders"), lines);
    order.insert(QStringLiteral("CA"), GraphicOrderFile::encryptState(workflow->SaveApplianceToMap(true)));
    if (orderTitel.isEmpty())
        orderTitel = GraphicOrderFile::orderTitle(
            workflow->GetArtikel(), artikelMap.value(QStringLiteral("KURZBEZEICHNUNG")).toString(),
            QDate::currentDate());
    order.insert(QStringLiteral("OrderTitel"), orderTitel);
    // A design saved again over its order file (reopened from the cart)
    // names the renders of its sides anew: those of the sides before are
    // let go once the file names the new ones.
    const QSet<QString> namedBefore = workingcopies::namedByFile(filename);
    if (!serializer->saveVariant(order, filename, QStringLiteral("orderitem"))) {
        fail();
        return;
    }
    orderSaved = true;
    const QSet<QString> replaced = namedBefore - workingcopies::namedBy(order);
    workingcopies::release(QStringList(replaced.cbegin(), replaced.cend()));
}

void GraphicWidget::LoadFromFile(QString filename)
{
    QVariant data;
    if (serializer)
        serializer->loadVariant(data, filename);
    const QVariantMap order = data.toMap();
    orderTitel = order.value(QStringLiteral("OrderTitel")).toString();

    QVariantMap state;
    if (!GraphicOrderFile::decryptState(order.value(QStringLiteral("CA")).toString(), state)) {
        QMessageBox box(QMessageBox::Critical, tr("Loading error"), tr("Artikel kann nicht geladen werden."),
                        QMessageBox::Ok);
        box.exec();
        return;
    }
    orderMenge = GraphicOrderFile::orderQuantity(order);
    if (workflow)
        workflow->loadCanvas_A(state, false, false);
}
