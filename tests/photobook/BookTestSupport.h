// Shared pieces of the photo-book tests: the stand-in price plugin, a
// photo-book page set up like the main window does it, pages made from
// fixture pictures and readers of the page table.
#pragma once

#include "BuchWidget.h"
#include "BuildPaths.h"
#include "Fixtures.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "RichTextTabWidget.h"

#include <QFile>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTableView>

#include <memory>

namespace booktest {

// The price plugin stand-in of the build (tarifix), loaded once.
inline PreisInterface* standInPrices()
{
    // Being static in an inline function, the loader is one object for the whole test program and
    // is set up by the first call. If the plugin can't be loaded or has another interface, the
    // cast yields null, so callers have to check the result.
    static QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    return qobject_cast<PreisInterface*>(loader.instance());
}

// Without an argument the result is the bare data directory with no trailing slash; "Products/img"
// gives that directory plus "/Products/img". Nothing is created here.
inline QString dataPath(const QString& sub = QString())
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return sub.isEmpty() ? base : base + QLatin1Char('/') + sub;
}

// A 21x21 photo book with hardcover and the paper FBP170 (price 0).
inline QVariantMap squareBook()
{
    // The selected option is also the prefix of the two page-limit keys, so a test that changes
    // ITEM_SELECTED needs matching _MINPAGES and _MAXPAGES entries.
    return QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                       {"DEFAULTARTIKEL", "FBS2121"},
                       {"INCPAGES", 16},
                       {"SUBGROUP", "FOTOBUCH"},
                       {"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP170"}}},
                       {"FBP170_MINPAGES", 2},
                       {"FBP170_MAXPAGES", 60}};
}

// initialize() comes before LoadArtikelinfo(), and both get the same map. The page has no parent,
// so the returned pointer is its owner. The page articles FBS2121 and FBS2121P stay fixed even if
// another artikelMap is passed.
inline std::unique_ptr<BuchWidget> makePage(PreisInterface* preis, QVariantMap* debugMap = nullptr,
                                            const QVariantMap& artikelMap = squareBook())
{
    auto page = std::make_unique<BuchWidget>();
    page->initialize(nullptr, preis, QStringLiteral("BUCH"), QStringLiteral("FOTOBUCH"), debugMap,
                     QStringLiteral("FBS2121,FBS2121P"), artikelMap);
    page->LoadArtikelinfo(artikelMap);
    return page;
}

// One page line of the given article for a picture.
inline OrderItem pageLine(PreisInterface* preis, const QString& artNr, const QString& path, int menge = 1)
{
    OrderItem line(preis->GetArtikelListe());
    line.Artikel = preis->GetArtikel(artNr);
    line.FilePath = path;
    line.Hash = QString::fromLatin1(pictureHash(path));
    line.Menge = menge;
    return line;
}

// `count` pages of fresh fixture JPEGs named <prefix>N.jpg.
inline QList<OrderItem> pageLines(PreisInterface* preis, kvtest::FixtureDir& fixtures, const QString& prefix,
                                  int count, const QString& artNr = QStringLiteral("FBS2121"),
                                  const QSize& size = QSize(320, 240))
{
    QList<OrderItem> lines;
    // Numbering starts at 0 in every call: prefix "a" with count 2 asks for a0.jpg and a1.jpg. Two
    // batches in one fixture directory need different prefixes to get different names.
    for (int i = 0; i < count; ++i)
        lines << pageLine(preis, artNr, fixtures.jpeg(prefix + QString::number(i) + QStringLiteral(".jpg"), size));
    return lines;
}

// A file that can't be opened, broken JSON and a top-level array all come back as an empty map, so
// the result doesn't tell these cases apart.
inline QVariantMap readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
}

// Replaces an existing file but creates no directories. An empty map still succeeds, as its braces
// are written.
inline bool writeJson(const QString& path, const QVariantMap& map)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument::fromVariant(map).toJson()) > 0;
}

inline QPushButton* cartButton(BuchWidget* page)
{
    return page->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
}

inline RichTextTabWidget* tabs(BuchWidget* page)
{
    return page->findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
}

// The page models of the shown tabs.
inline QList<OrderItemModel*> models(BuchWidget* page)
{
    QList<OrderItemModel*> result;
    RichTextTabWidget* tabWidget = tabs(page);
    for (int i = 0; tabWidget && i < tabWidget->count(); ++i) {
        // Tabs without such a model are skipped, so positions in the result can differ from tab
        // indexes. A page without the tab widget gives an empty list.
        if (auto* model = tabWidget->widget(i)->findChild<OrderItemModel*>())
            result << model;
    }
    return result;
}

inline QStringList keysOf(QAbstractItemModel* model)
{
    QStringList keys;
    for (int r = 0; r < model->rowCount(); ++r)
        keys << model->data(model->index(r, 1)).toString();
    return keys;
}

// Reads the path from the item map behind column 0. A row without one still adds an empty string,
// which keeps the list aligned with the rows.
inline QStringList pathsOf(QAbstractItemModel* model)
{
    QStringList paths;
    for (int r = 0; r < model->rowCount(); ++r)
        paths << model->data(model->index(r, 0), OrderItemRole).toMap().value("FilePath").toString();
    return paths;
}

inline QStringList pathsOf(const QList<OrderItem>& lines)
{
    QStringList paths;
    for (const OrderItem& line : lines)
        paths << line.FilePath;
    return paths;
}

} // namespace booktest
