#include "CartScrollArea.h"

#include <algorithm>

#include "JsonSerializer.h"
#include "OrderItemWidget.h"
#include "WorkingCopies.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPalette>
#include <QVariantList>
#include <QVariantMap>

namespace {

// Numbers of `from` left after taking out one occurrence per number of `minus`.
QStringList without(QStringList from, const QStringList& minus)
{
    for (const QString& number : minus)
        from.removeOne(number);
    return from;
}

} // namespace

CartScrollArea::CartScrollArea(QWidget* parent, PreisInterface* preis)
    : QScrollArea(parent)
    , preis(preis)
    , serializer(std::make_unique<JsonSerializer>())
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

CartScrollArea::~CartScrollArea()
{
    // The entries die with the base widget, after this part of the object
    // is gone; an entry whose title field loses the focus on the way must
    // not reach the slots of this class any more.
    for (OrderItemWidget* entry : findChildren<OrderItemWidget*>())
        disconnect(entry, nullptr, this, nullptr);
}

void CartScrollArea::setLabelWidth(int width)
{
    labelWidth = width;
}

void CartScrollArea::AddOrder(CartOrderStruct entry)
{
    QWidget* inner = widget();
    if (!inner) {
        // The cart dialog gives the list its inner widget; without one the
        // entries still get a place.
        inner = new QWidget;
        setWidget(inner);
    }
    auto* layout = qobject_cast<QBoxLayout*>(inner->layout());
    if (!layout)
        layout = new QVBoxLayout(inner);
    const int n = layout->count();

    auto* item = new OrderItemWidget(this, entry, preis, labelWidth);
    connect(item, &OrderItemWidget::OrderItemDeletedSignal, this, &CartScrollArea::DeletedOrder);
    connect(item, &OrderItemWidget::OrderItemUpdateSignal, this, &CartScrollArea::UpdateOrder);
    connect(item, &OrderItemWidget::GesamtPreisUpdate, this, &CartScrollArea::GesamtPreisUpdateSlot);
    connect(item, &OrderItemWidget::EditOrderSignal, this, &CartScrollArea::EditOrderSlot);
    connect(this, &CartScrollArea::WidgetUpdate, item, &OrderItemWidget::OrderUpdate);
    item->StartRead();

    const QPalette pal = QApplication::palette();
    item->SetBGColor(n % 2 == 0 ? pal.brush(QPalette::AlternateBase).color() : pal.brush(QPalette::Base).color());

    // The entry counts from here on: a recomputation while pending events
    // run below is then reported as a change of this entry.
    gesamtpreis += item->GetGesamtpreis();
    const QStringList versand = item->GetAdditionalVersandArtikelListe();
    reported.insert(item, versand);

    layout->insertWidget(qMax(0, n - 2), item);
    inner->setFixedHeight(inner->height() + item->height());
    QCoreApplication::processEvents();

    emit GesamtPreisSignal(gesamtpreis, versand, false);
}

void CartScrollArea::DeletedOrder(OrderItemWidget* OrderWidget)
{
    // Only entries of this list, and each only once.
    if (!OrderWidget || !reported.contains(OrderWidget))
        return;
    const int height = OrderWidget->height();
    const QString aid = OrderWidget->GetAID();
    const QString orderFile = OrderWidget->GetStrukt().OrderFile;

    emit SendOrderDelete(aid);

    gesamtpreis -= OrderWidget->GetGesamtpreis();
    emit GesamtPreisSignal(gesamtpreis, reported.take(OrderWidget), true);

    disconnect(OrderWidget, nullptr, this, nullptr);
    disconnect(this, nullptr, OrderWidget, nullptr);
    OrderWidget->hide();
    OrderWidget->deleteLater();
    if (QWidget* inner = widget()) {
        if (QLayout* layout = inner->layout())
            layout->removeWidget(OrderWidget);
        inner->setFixedHeight(inner->height() - height);
    }
    QCoreApplication::processEvents();

    // Exactly the file the entry was read from; an entry from memory has none.
    // The working copies it named go with it, unless something else names
    // them.
    if (!orderFile.isEmpty() && QFileInfo(orderFile).isFile()) {
        const QSet<QString> named = workingcopies::namedByFile(orderFile);
        if (QFile::remove(orderFile))
            workingcopies::release(QStringList(named.cbegin(), named.cend()));
    }
}

void CartScrollArea::UpdateOrder(OrderItemWidget* OrderWidget)
{
    if (!OrderWidget)
        return;
    if (tellingTitleFailure)
        return;
    const CartOrderStruct entry = OrderWidget->GetStrukt();
    if (entry.OrderFile.isEmpty() || !QFileInfo(entry.OrderFile).isFile())
        return;
    if (SafeToFile(entry.OrderFile, entry))
        return;
    // Not written: the file keeps its old text (a file that holds no order
    // is left alone without a word). The entry shows the title the file
    // holds, and the customer is told which title was not saved.
    QVariant stored;
    serializer->loadVariant(stored, entry.OrderFile);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QString kept = stored.toMap().value(QStringLiteral("OrderTitel")).toString();
    OrderWidget->takeBackTitle(kept);
    tellingTitleFailure = true;
    QMessageBox box(QMessageBox::Warning, tr("Bezeichnung nicht gespeichert"),
                    tr("Die Bezeichnung „%1“ wurde nicht gespeichert; der Auftrag behält die Bezeichnung „%2“.")
                            .arg(entry.OrderTitel, kept)
                        + QStringLiteral("\n\n") + serializer->errorString() + QStringLiteral("\n\n")
                        + tr("Bitte geben Sie die Bezeichnung erneut ein, sobald das behoben ist."),
                    QMessageBox::Ok, this);
    // The customer's text as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    tellingTitleFailure = false;
}

bool CartScrollArea::SafeToFile(QString path, CartOrderStruct entry)
{
    QVariantMap map;
    if (QFileInfo::exists(path)) {
        QVariant stored;
        serializer->loadVariant(stored, path);
        if (stored.typeId() != QMetaType::QVariantMap) {
            qWarning() << "CartScrollArea: order file holds no order, left unchanged:" << path;
            return false;
        }
        map = stored.toMap();
    } else {
        QVariantList lines;
        for (const OrderItem& line : std::as_const(entry.orders))
            lines.append(line.toVariant());
        map.insert(QStringLiteral("orders"), lines);
    }
    map.insert(QStringLiteral("OrderTitel"), entry.OrderTitel);
    const bool ok = serializer->saveVariant(map, path, QStringLiteral("orderitem"));
    if (!ok)
        qWarning() << "CartScrollArea: order file not written:" << path;
    return ok;
}

void CartScrollArea::PriceRefresh()
{
    emit WidgetUpdate();
}

void CartScrollArea::GesamtPreisUpdateSlot(float OldGesamtpreis, float NewGesamtpreis,
                                           QStringList AdditionalVersandArtikelListe)
{
    gesamtpreis = gesamtpreis - OldGesamtpreis + NewGesamtpreis;
    auto* item = qobject_cast<OrderItemWidget*>(sender());
    if (!item || !reported.contains(item)) {
        emit GesamtPreisSignal(gesamtpreis, AdditionalVersandArtikelListe, false);
        return;
    }
    // Report only what changed, so the receiver's list holds each entry's
    // shipping articles once however often the entry is recomputed.
    const QStringList before = reported.value(item);
    const QStringList added = without(AdditionalVersandArtikelListe, before);
    const QStringList removed = without(before, AdditionalVersandArtikelListe);
    reported.insert(item, AdditionalVersandArtikelListe);
    emit GesamtPreisSignal(gesamtpreis, added, false);
    if (!removed.isEmpty())
        emit GesamtPreisSignal(gesamtpreis, removed, true);
}

void CartScrollArea::EditOrderSlot(QString AID, QString Warengruppe)
{
    emit EditOrderSignal(AID, Warengruppe);
}

bool CartScrollArea::event(QEvent* event)
{
    const bool result = QScrollArea::event(event);
    qDebug() << "CartScrollArea" << QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    if (event->type() == QEvent::MetaCall)
        fitInnerWidth();
    return result;
}

void CartScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitInnerWidth();
}

bool CartScrollArea::viewportEvent(QEvent* event)
{
    const bool result = QScrollArea::viewportEvent(event);
    // The vertical scroll bar comes and goes with the entries: the inner
    // widget never reaches under it.
    if (event->type() == QEvent::Resize)
        fitInnerWidth();
    return result;
}

void CartScrollArea::fitInnerWidth()
{
    if (QWidget* inner = widget())
        inner->setFixedWidth(std::min(width() - 3, viewport()->width()));
}
