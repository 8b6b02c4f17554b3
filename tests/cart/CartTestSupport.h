// Shared pieces of the cart list tests: the price plugin stand-in, order
// lines, the inner widget that the cart dialog builds around the entries,
// and readers of an entry's rows.
#pragma once

#include "BuildPaths.h"
#include "CartOrderStruct.h"
#include "CartScrollArea.h"
#include "OrderItemWidget.h"
#include "PreisInterface.h"

#include <QBoxLayout>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPluginLoader>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

namespace carttest {

// The price plugin stand-in, loaded by file name like the program does.
inline PreisInterface* loadTarifix(QPluginLoader& loader)
{
    loader.setFileName(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    return qobject_cast<PreisInterface*>(loader.instance());
}

inline QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A folder of the application data folder, created when missing.
inline QString dataFolder(const QString& name)
{
    QDir().mkpath(dataDir() + QLatin1Char('/') + name);
    return dataDir() + QLatin1Char('/') + name;
}

// A picture hash of 32 lower-case hex digits made from a small number.
inline QString hashOf(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

inline OrderItem makeLine(const ArtikelStruct& article, int menge, const QString& surface = QStringLiteral("glänzend"),
                          const QString& aid = QStringLiteral("1700000000123"))
{
    OrderItem line{QList<ArtikelStruct>()};
    line.Artikel = article;
    line.Menge = menge;
    line.CurrentOberflaeche = surface;
    line.AID = aid;
    return line;
}

inline QVariantMap option(const QString& name, const QString& tag, const QString& add = QString())
{
    QVariantMap item{{QStringLiteral("BEZEICHNUNG"), name}, {QStringLiteral("TAG"), tag}};
    if (!add.isEmpty())
        item.insert(QStringLiteral("ADD"), add);
    return item;
}

inline CartOrderStruct makeEntry(const QList<OrderItem>& lines, const QString& title = QStringLiteral("Urlaub"),
                                 const QString& orderFile = QString())
{
    CartOrderStruct entry;
    entry.orders = lines;
    entry.OrderTitel = title;
    entry.OrderFile = orderFile;
    return entry;
}

// The rows of an entry in layout order (rows of an earlier build have left
// the layouts), each as the article label's object name followed by the
// texts of its four labels.
inline QList<QStringList> rows(const OrderItemWidget* widget)
{
    const char* columns[] = {"verticalArtikelList", "verticalMengeList", "verticalEPreis", "verticalGPreis"};
    QList<QList<QLabel*>> labels;
    for (const char* name : columns) {
        QList<QLabel*> column;
        if (auto* layout = widget->findChild<QVBoxLayout*>(QLatin1String(name))) {
            for (int i = 0; i < layout->count(); ++i) {
                auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
                if (label)
                    column << label;
            }
        }
        labels << column;
    }
    QList<QStringList> result;
    for (int r = 0; r < labels.at(0).size(); ++r) {
        QStringList row{labels.at(0).at(r)->objectName()};
        for (int c = 0; c < 4; ++c)
            row << (r < labels.at(c).size() ? labels.at(c).at(r)->text() : QStringLiteral("<missing>"));
        result << row;
    }
    return result;
}

// The cart page as the cart dialog builds it: an inner widget whose layout
// holds the title label, the column header, the sum block and a spacer, and
// the list that records what it reports.
class CartHost
{
public:
    explicit CartHost(PreisInterface* preis)
        : list(nullptr, preis)
    {
        inner = new QWidget;
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* title = new QLabel(QStringLiteral("<b>Warenkorb"), inner);
        title->setObjectName(QStringLiteral("WGLabel"));
        auto* header = new QWidget(inner);
        header->setObjectName(QStringLiteral("Spaltencontainer"));
        auto* sums = new QWidget(inner);
        sums->setObjectName(QStringLiteral("Summencontainer"));
        layout->addWidget(title);
        layout->addWidget(header);
        layout->addWidget(sums);
        layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
        inner->setFixedHeight(90);
        list.setWidget(inner);
        list.resize(600, 400);
        list.show();

        QObject::connect(&list, &CartScrollArea::GesamtPreisSignal,
                         [this](float total, QStringList numbers, bool remove) {
                             events << (remove ? QStringLiteral("total-remove") : QStringLiteral("total"));
                             lastTotal = total;
                             // What the cart dialog does with the numbers.
                             if (remove) {
                                 for (const QString& n : numbers)
                                     versand.removeOne(n);
                             } else {
                                 versand << numbers;
                             }
                         });
        QObject::connect(&list, &CartScrollArea::SendOrderDelete, [this](QString aid) {
            events << QStringLiteral("delete:") + aid;
        });
        QObject::connect(&list, &CartScrollArea::EditOrderSignal, [this](QString aid, QString line) {
            events << QStringLiteral("edit:") + aid + QLatin1Char('/') + line;
        });
    }

    QBoxLayout* layout() const { return qobject_cast<QBoxLayout*>(inner->layout()); }
    // The entry widgets in layout order.
    QList<OrderItemWidget*> entries() const
    {
        QList<OrderItemWidget*> result;
        for (int i = 0; i < layout()->count(); ++i)
            if (auto* w = qobject_cast<OrderItemWidget*>(layout()->itemAt(i)->widget()))
                result << w;
        return result;
    }

    CartScrollArea list;
    QWidget* inner = nullptr;
    QStringList events;
    QStringList versand;
    float lastTotal = 0.0f;
};

} // namespace carttest
