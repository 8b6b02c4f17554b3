// Shared pieces of the graphic editor tests: a gift product under the
// tests' control and the editor widget started on it the way the main
// window starts it (initialize, then reinitialize).
#pragma once

#include "CanvasAppliance.h"
#include "GraphicWidget.h"
#include "PrintTestSupport.h"
#include "Workflow.h"

#include <QTest>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace collagixtest {

// A print side: name, size in cm and print resolution.
inline QVariantMap printSide(const QString& name, double w, double h, double dpi = 100)
{
    return {{"BEZEICHNUNG", name}, {"w", w}, {"h", h}, {"dpi", dpi}, {"landscape", false}};
}

// The product definition of a gift: article "T01" ("Fototasse") with the
// side surcharge article "T01S" and the given sides (two small ones when
// none are given).
inline QVariantMap giftArtikel(QVariantList sides = {}, const QVariantMap& more = {})
{
    if (sides.isEmpty())
        sides = {printSide(QStringLiteral("Vorne"), 6, 4), printSide(QStringLiteral("Hinten"), 4, 3)};
    QVariantMap map{{"ARTIKELNUMMER", "T01"}, {"BEZEICHNUNG", "Fototasse"}, {"SIDEADD", "T01S"},
                    {"SIDES", sides}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Price list of the gift: T01 at `preis`, T01S at `zusatz` (net prices at
// gross / 1.19), with the given trims in mm.
inline void fillGiftPrices(FakePreis& preis, double gross = 12.9, double zusatz = 2.0, double trimW = 0,
                           double trimL = 0)
{
    ArtikelStruct product = makeArticle(QStringLiteral("T01"), QStringLiteral("Fototasse weiß"), 200, 90,
                                        QStringLiteral("0600"), QStringLiteral("Fotogeschenke"), gross,
                                        QStringLiteral("GIFT"));
    product.Kurzbezeichnung = QStringLiteral("Tasse");
    product.BeschnittBreite = trimW;
    product.BeschnittLaenge = trimL;
    ArtikelStruct side = makeArticle(QStringLiteral("T01S"), QStringLiteral("Zusatzseite Fototasse"), 0, 0,
                                     QStringLiteral("0600"), QStringLiteral("Fotogeschenke"), zusatz,
                                     QStringLiteral("GIFT"));
    preis.articles = {product, side};
}

// The editor widget with its price list. start() runs initialize and
// reinitialize like the main window and waits until the workflow has put
// the canvas of side 0 on the widget.
struct GiftEditor
{
    FakePreis preis;
    std::unique_ptr<GraphicWidget> widget;

    GiftEditor()
        : widget(new GraphicWidget)
    {
        fillGiftPrices(preis);
        widget->resize(800, 600);
    }

    void initialize(const QVariantMap& artikel = giftArtikel())
    {
        widget->initialize(nullptr, &preis, QStringLiteral("GIFT"), artikel);
    }

    // False when the canvas did not appear.
    [[nodiscard]] bool start(const QVariantMap& artikel = giftArtikel(), const QString& aid = QString())
    {
        initialize(artikel);
        return restart(artikel, aid);
    }

    [[nodiscard]] bool restart(const QVariantMap& artikel = giftArtikel(), const QString& aid = QString())
    {
        widget->reinitialize(nullptr, &preis, QStringLiteral("GIFT"), artikel, aid);
        return settle();
    }

    // Waits until the workflow's queue has run and a canvas is on top.
    [[nodiscard]] bool settle()
    {
        Workflow* flow = widget->currentWorkflow();
        if (!flow)
            return false;
        return QTest::qWaitFor([flow] { return !flow->isBusy() && flow->queuedCommands() == 0 && top(flow); },
                               10000);
    }

    static CanvasAppliance* top(Workflow* flow)
    {
        return flow->stack().isEmpty() ? nullptr : dynamic_cast<CanvasAppliance*>(flow->stack().last().appliance);
    }

    // Switches the canvas to another print side the way the side panel does
    // (the present side is stored in the article map) and waits for it.
    [[nodiscard]] bool showSide(int side)
    {
        CanvasAppliance* current = appliance();
        if (!current)
            return false;
        current->form().cbSide->setCurrentIndex(side);
        return settle() && appliance() && appliance()->currentSide() == side;
    }

    // The canvas appliance on the widget, null when there is none.
    CanvasAppliance* appliance() const
    {
        return widget->currentWorkflow() ? top(widget->currentWorkflow()) : nullptr;
    }
};

} // namespace collagixtest
