// Order tables: totals, quantity editor, line ids, quality level and the
// cells' buttons and texts.
#include "KvTest.h"

#include "EditDialog.h"
#include "OrderCellPainting.h"
#include "OrderDelegate.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderDelegateEditButton.h"
#include "OrderDelegateSpinBox.h"
#include "OrderTestSupport.h"
#include "PictureQuality.h"
#include "SettingsAccess.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTableView>

#include <memory>

namespace {

// Keeps what each drawn push button was asked to look like, so that a test can check text, place
// and state without comparing pixels. The four lists grow together: the same index in each of them
// means the same drawn button, in the order of painting.
class RecordingStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButton) {
            // The cast gives null for an option that is no button option; nothing is noted then,
            // so the lists stay equally long.
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                texts << b->text;
                rects << b->rect;
                sunken << bool(b->state & State_Sunken);
                // Copies of one QIcon share their cache key, while an icon built anew gets
                // another. Equal keys in this list therefore tell that the same icon was used
                // again.
                icons << b->icon.cacheKey();
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // drawControl() is const in QStyle, so the lists it fills have to be mutable.
    mutable QStringList texts;
    mutable QList<QRect> rects;
    mutable QList<bool> sunken;
    mutable QList<qint64> icons;
};

// The style option of a cell of `view` at `rect`, as the view hands it to
// the cell's delegate.
QStyleOptionViewItem cellOption(QTableView* view, const QRect& rect)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    // Set after initFrom(), which puts the view's own rectangle into the option and would
    // overwrite the cell's.
    option.rect = rect;
    option.widget = view;
    return option;
}

// An order table of `lines` lines (a.jpg, b.jpg, ...) whose delete cell
// paints through a recording style.
struct DeleteCellTable
{
    // `lines` must be at least 1, as `model` stays null until addLine() has returned one and the
    // view is taken from it. Line i gets the id 1000 + i and the article P150; the tests reach the
    // lines as rows of the model returned last.
    explicit DeleteCellTable(int lines)
    {
        for (int i = 0; i < lines; ++i)
            model = host.addLine(host.makeLine("P150", QStringLiteral("/x/%1.jpg").arg(QChar('a' + i)),
                                               QSize(3000, 2000), 1, 1000 + i));
        view = model->GetTableView();
        // QWidget::setStyle() does not take ownership; the style remains a member of this struct.
        view->setStyle(&style);
        cell = std::make_unique<OrderDelegateDeleteButton>(view, preis.GetArtikelListe());
    }
    // Members are destroyed in reverse order, so `style` goes before `host`, from whose line the
    // view came. Without this reset the view would be left pointing at a destroyed style.
    ~DeleteCellTable() { view->setStyle(nullptr); }

    // The order of the members matters: `host` is given the address of `preis`, which must exist
    // first and outlive it. `cell` is declared last and so goes first, while the view it was built
    // with is still there.
    FakePreis preis;
    OrderTestHost host{&preis};
    OrderItemModel* model = nullptr;
    QTableView* view = nullptr;
    RecordingStyle style;
    std::unique_ptr<OrderDelegateDeleteButton> cell;
};

// A picture in two colours, left and right, so that a crop frame or a
// colour effect shows in its thumbnail.
QPixmap twoColourPicture(const QSize& size, const QColor& left, const QColor& right)
{
    QPixmap picture(size);
    picture.fill(left);
    QPainter painter(&picture);
    // The right part starts at width / 2 and takes the odd pixel: a picture 300 wide is `left` in
    // columns 0 to 149 and `right` in 150 to 299; one 301 wide is split 150 to 151.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    return picture;
}

// What `cell` paints for the line at `index` in a cell of `size`.
QImage paintedCell(OrderDelegate& cell, const QModelIndex& index, const QSize& size)
{
    // The canvas starts black, so pixels the cell leaves alone are the same in any two images and
    // a comparison shows only what was painted. The option carries no widget, only the rectangle.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    cell.paint(&painter, option, index);
    return canvas;
}

// The quantity spin box is the index widget of column 1. The result is null when that cell has no
// widget or one of another type. The tests that use it show the host before they add lines.
QSpinBox* spinOf(QTableView* view, int row)
{
    return qobject_cast<QSpinBox*>(view->indexWidget(view->model()->index(row, 1)));
}

} // namespace

// Qt Test runs a slot once for each row its _data slot adds, or once if it has none. The class has
// no data members: price list, host and model are locals of the slots. What outlives a slot is
// global to the process, namely the settings and QPixmapCache, so the slots that depend on these
// put them in order themselves.
class TstOrderTables : public QObject
{
    Q_OBJECT

private slots:
    void totalQuantity_data();
    void totalQuantity();
    void quantityChangeWritesColumnZero();
    void repeatedIdsChangeOnlyTheirOwnRow();
    void spinBoxFollowsItsRowWhenRowsAreInserted();
    void uniqueIdsAreDrawnAgainOnCollision();
    void qualityLevel_data();
    void qualityLevel();
    void deleteCellShowsTextFrom160_data();
    void deleteCellShowsTextFrom160();
    void deleteCellQualityTextWhole_data();
    void deleteCellQualityTextWhole();
    void deleteCellClickArea_data();
    void deleteCellClickArea();
    void deleteCellIconsDrawnOnce();
    void editCellOptionPrices_data();
    void editCellOptionPrices();
    void thumbnailColourEffect_data();
    void thumbnailColourEffect();
    void thumbnailDoubleClick();
    void thumbnailFollowsItsLine_data();
    void thumbnailFollowsItsLine();
    void cellFrameAsThePenDrawsIt_data();
    void cellFrameAsThePenDrawsIt();
    void qualityTextFitFollowsSizeAndFont();
};

void TstOrderTables::totalQuantity_data()
{
    QTest::addColumn<QList<int>>("mengen");
    QTest::addColumn<int>("total");
    // No rows at all must sum to 0. In the last case the line with quantity 0 stays in the table
    // and adds nothing.
    QTest::newRow("empty") << QList<int>{} << 0;
    QTest::newRow("2 1 5") << QList<int>{2, 1, 5} << 8;
    QTest::newRow("with zero") << QList<int>{0, 3} << 3;
}

void TstOrderTables::totalQuantity()
{
    QFETCH(QList<int>, mengen);
    QFETCH(int, total);
    FakePreis preis;
    OrderTestHost host(&preis);
    // The template for the model's name and surface. In the "empty" case no row exists when these
    // are checked below, so they have to come from what the constructor got, not from the lines.
    OrderItem tmpl = host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1001);
    OrderItemModel model(nullptr, nullptr, nullptr, "1", 4711, tmpl, &preis);
    unsigned int id = 2000;
    for (int m : mengen) {
        // Column 0 carries the quantity twice, inside the line's variant and under MengeRole, and
        // both are set to m. appendRow() then takes ownership of the four items.
        auto* c0 = new QStandardItem;
        c0->setData(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), m, id++).toVariant(), OrderItemRole);
        c0->setData(m, MengeRole);
        model.appendRow({c0, new QStandardItem, new QStandardItem, new QStandardItem});
    }
    QCOMPARE(model.GetGesamtmenge(), total);
    QCOMPARE(model.GetTabIDX(), 4711u);
    QCOMPARE(model.GetOrderItemName(), QStringLiteral("Fotoabzug 10x15"));
    QCOMPARE(model.GetOrderItemOberflaeche(), QStringLiteral("glänzend"));
}

// Follows a change from the spin box into the model: setValue() must reach both copies of the
// quantity in column 0, and the total must be taken from there.
void TstOrderTables::quantityChangeWritesColumnZero()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    OrderItemModel* model = nullptr;
    const QList<int> mengen{2, 1, 5};
    for (int i = 0; i < 3; ++i)
        model = host.addLine(host.makeLine("P150", QString("/x/%1.jpg").arg(i), QSize(3000, 2000), mengen[i], 3000 + i));
    // 2 + 1 + 5: the three lines have ended up in one model, which is the one the last addLine()
    // returned.
    QCOMPARE(model->GetGesamtmenge(), 8);

    QSpinBox* spin = spinOf(model->GetTableView(), 1);
    QVERIFY(spin);
    QCOMPARE(spin->value(), 1);
    spin->setValue(7);

    // Both the separate role and the entry in the line's map must change together, or readers of
    // the one would disagree with readers of the other. Code that needs the current quantity has
    // to read column 0.
    QCOMPARE(model->data(model->index(1, 0), MengeRole).toInt(), 7);
    QCOMPARE(model->data(model->index(1, 0), OrderItemRole).toMap().value("Menge").toInt(), 7);
    // The edit cell's copy is refreshed only when the row is rebuilt.
    QCOMPARE(model->data(model->index(1, 2), OrderItemRole).toMap().value("Menge").toInt(), 1);
    // 2 + 7 + 5, with the 1 of the middle row replaced.
    QCOMPARE(model->GetGesamtmenge(), 14);
}

// Two lines share the id 4242, so a change can be assigned only by its row. A search by id that
// stops at the first match would write the 9 into the upper line.
void TstOrderTables::repeatedIdsChangeOnlyTheirOwnRow()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/upper.jpg", QSize(3000, 2000), 2, 4242));
    host.addLine(host.makeLine("P150", "/x/lower.jpg", QSize(3000, 2000), 3, 4242));

    // itemDelegateForColumn() returns the base class QAbstractItemDelegate, which has no such
    // signal, so the spy finds it by name at run time.
    QSignalSpy reported(model->GetTableView()->itemDelegateForColumn(1),
                        SIGNAL(valueChanged(int,int,QAbstractItemModel*)));
    spinOf(model->GetTableView(), 1)->setValue(9);
    QCOMPARE(reported.count(), 1);
    // The second argument of the signal is the changed row. The signal must also come just once
    // for one setValue().
    QCOMPARE(reported.at(0).at(1).toInt(), 1);
    QCOMPARE(host.lineAt(model, 1).Menge, 9);
    QCOMPARE(host.lineAt(model, 1).FilePath, QStringLiteral("/x/lower.jpg"));
    QCOMPARE(host.lineAt(model, 0).Menge, 2);
}

// The box is fetched while b.jpg is in row 1 and used after an insertion has moved that line to
// row 2. Had the box kept the row number from its creation, the 4 would go to a.jpg, which is in
// row 1 by then.
void TstOrderTables::spinBoxFollowsItsRowWhenRowsAreInserted()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1111));
    host.addLine(host.makeLine("P150", "/x/b.jpg", QSize(3000, 2000), 1, 2222));
    QSpinBox* spinB = spinOf(model->GetTableView(), 1);
    // The second argument, 0, puts the new line on top: new, a, b.
    host.addLine(host.makeLine("P150", "/x/new.jpg", QSize(3000, 2000), 1, 3333), 0);
    QCOMPARE(host.lineAt(model, 2).FilePath, QStringLiteral("/x/b.jpg"));
    spinB->setValue(4);
    QCOMPARE(host.lineAt(model, 2).Menge, 4);
    QCOMPARE(host.lineAt(model, 0).Menge, 1);
    QCOMPARE(host.lineAt(model, 1).Menge, 1);
}

// Checks the drawing of line ids at its limits: one free id, none, and all of them free. The ids
// run from 1000 to 9999, which is 9000 numbers.
void TstOrderTables::uniqueIdsAreDrawnAgainOnCollision()
{
    QSet<unsigned int> used;
    for (unsigned int id = 1000; id <= 9999; ++id)
        if (id != 5555)
            used.insert(id);
    // With 8999 ids taken, one is left and has to be found, however often a drawn number collides.
    QCOMPARE(OrderItemModel::drawUniqueLineId(used), 5555u);
    used.insert(5555);
    // A full range gives 0. This lies outside 1000 to 9999, so a caller can tell it from a real
    // id.
    QCOMPARE(OrderItemModel::drawUniqueLineId(used), 0u);
    const unsigned int free = OrderItemModel::drawUniqueLineId({});
    QVERIFY(free >= 1000 && free <= 9999);

    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(10, 10), 1, 1234));
    host.addLine(host.makeLine("P150", "/x/b.jpg", QSize(10, 10), 1, 4321));
    // The set for the next draw comes from the lines in the model, with nothing added or left out.
    QCOMPARE(model->usedLineIds(), (QSet<unsigned int>{1234, 4321}));
}

// The dpi in the row names are the crop's width over the print's width in inches: 1800 pixels on
// 150 mm are 1800 / 150 * 25.4 = 304.8. Levels are 0 good, 1 sufficient, 2 poor, and their limits
// depend on the number after the @: 180 dpi is the least good value at 300, 120 at 250.
void TstOrderTables::qualityLevel_data()
{
    QTest::addColumn<QString>("artNr");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<bool>("vollbild");
    QTest::addColumn<int>("level");
    const QSize pic(6000, 4000);
    QTest::newRow("1800x1200 on 150x100 @300: 305 dpi") << "P150" << pic << QRect(0, 0, 1800, 1200) << false << 0;
    QTest::newRow("1800x1200 on 300x200 @300: 152 dpi") << "P300" << pic << QRect(0, 0, 1800, 1200) << false << 1;
    QTest::newRow("1800x1200 on 600x400 @300: 76 dpi") << "P600" << pic << QRect(0, 0, 1800, 1200) << false << 2;
    // 1063 pixels on 150 mm give 180.0 dpi, 1057 give 179.0, so these two rows lie on either side
    // of the limit. The height of 700 on 100 mm would give only 177.8 and still the first row is
    // good: the width decides here, not the smaller of the two values.
    QTest::newRow("@300: 180 dpi is good") << "P150" << pic << QRect(0, 0, 1063, 700) << false << 0;
    QTest::newRow("@300: 179 dpi is sufficient") << "P150" << pic << QRect(0, 0, 1057, 700) << false << 1;
    QTest::newRow("@300: 89 dpi is poor") << "P150" << pic << QRect(0, 0, 525, 300) << false << 2;
    // The pairs 709 / 703 and 355 / 348 enclose both limits at 250: 120.1 and 119.0 dpi, then 60.1
    // and 58.9.
    QTest::newRow("@250: 120 dpi is good") << "P250" << pic << QRect(0, 0, 709, 400) << false << 0;
    QTest::newRow("@250: 119 dpi is sufficient") << "P250" << pic << QRect(0, 0, 703, 400) << false << 1;
    QTest::newRow("@250: 60 dpi is sufficient") << "P250" << pic << QRect(0, 0, 355, 200) << false << 1;
    QTest::newRow("@250: 59 dpi is poor") << "P250" << pic << QRect(0, 0, 348, 200) << false << 2;
    // No crop is given, so the size comes from the picture. A 3:2 print laid around 4000x3000 is
    // 4500x3000 pixels, about 762 dpi on 150 mm.
    QTest::newRow("full picture: print laid around it") << "P150" << QSize(4000, 3000) << QRect() << true << 0;
    // Without a print size no dpi can be worked out, and the answer is the middle level. A missing
    // picture size is different: it counts as 0 dpi and is poor.
    QTest::newRow("no print size: sufficient") << "P000" << pic << QRect(0, 0, 1800, 1200) << false << 1;
    QTest::newRow("no print size, full picture") << "P000" << pic << QRect() << true << 1;
    QTest::newRow("full picture without picture size: 0 dpi") << "P150" << QSize(0, 0) << QRect() << true << 2;
    // Tiny pictures with their default crop: 0 dpi is poor.
    const auto defaultCropOf = [](const QSize& picture) { return EditDialog::defaultCrop(picture, 150, 100); };
    // Sizes for which a crop in the ratio of the print has hardly a pixel or none. Each size is
    // tried with its default crop and as a full picture, so the loop adds six rows.
    for (const QSize& tiny : {QSize(1, 1), QSize(0, 0), QSize(1, 0)}) {
        QTest::addRow("%dx%d on 10x15", tiny.width(), tiny.height())
            << "P150" << tiny << defaultCropOf(tiny) << false << 2;
        QTest::addRow("%dx%d on 10x15, full picture", tiny.width(), tiny.height())
            << "P150" << tiny << QRect() << true << 2;
    }
}

// Puts the crop and the full picture flag of the case over those makeLine() has set, then asks the
// delegate alone, without a view or painting.
void TstOrderTables::qualityLevel()
{
    QFETCH(QString, artNr);
    QFETCH(QSize, picture);
    QFETCH(QRect, crop);
    QFETCH(bool, vollbild);
    QFETCH(int, level);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine(artNr, "/x/a.jpg", picture, 1, 1000);
    line.AusschnittRect = crop;
    line.Vollbild = vollbild;
    OrderItemModel* model = host.addLine(line);
    OrderDelegateDeleteButton cell(nullptr, preis.GetArtikelListe());
    // Bildqualitaet() answers for the line read last, so readLine() has to come first. Column 3 is
    // the delete cell.
    cell.readLine(model->index(0, 3));
    QCOMPARE(cell.Bildqualitaet(), level);
}

// 160 is the width from which the button has its text. One pixel less gives a bare button 50 wide;
// a wider cell does not stretch the button beyond 160.
void TstOrderTables::deleteCellShowsTextFrom160_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttonWidth");
    QTest::newRow("159") << 159 << QString() << 50;
    QTest::newRow("160") << 160 << QStringLiteral("entfernen") << 160;
    QTest::newRow("300") << 300 << QStringLiteral("entfernen") << 160;
}

void TstOrderTables::deleteCellShowsTextFrom160()
{
    QFETCH(int, width);
    QFETCH(QString, text);
    QFETCH(int, buttonWidth);
    DeleteCellTable table(1);
    const RecordingStyle& style = table.style;

    QImage canvas(width + 10, 90, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    table.cell->paint(&painter, cellOption(table.view, QRect(0, 0, width, 80)), table.model->index(0, 3));
    painter.end();

    // The list must have exactly one entry: one paint draws one push button, with an empty text in
    // the narrow cell.
    QCOMPARE(style.texts, QStringList{text});
    QCOMPARE(style.rects.at(0).width(), buttonWidth);
    QCOMPARE(style.rects.at(0).top(), 5);
    // QRect::bottom() is the last row inside, so 5 to 44 is a button 40 high, the same at any of
    // the tested widths.
    QCOMPARE(style.rects.at(0).bottom(), 44);
    // The static question and the painting must agree on the limit, as callers can ask it without
    // painting.
    QCOMPARE(OrderDelegateDeleteButton::showsButtonText(width), !text.isEmpty());
}

// However narrow the page makes the last column (down to the width the
// page keeps for it), each quality text shows whole inside the cell: on one
// line beside the smiley where it fits, else on two; the cell's tool tip
// tells it too.
void TstOrderTables::deleteCellQualityTextWhole_data()
{
    // Width 0 stands for the narrowest allowed width. That depends on the view's font and is known
    // only once a view exists, so the test fills it in.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("narrowest") << 0 << false;
    QTest::newRow("120") << 120 << false;
    QTest::newRow("300") << 300 << true;
}

void TstOrderTables::deleteCellQualityTextWhole()
{
    QFETCH(int, width);
    QFETCH(bool, oneLine);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1000));
    QTableView* view = model->GetTableView();
    const int narrowest = OrderDelegateDeleteButton::neededWidth(view->font());
    // Keeps the narrowest case below 160, the width from which the button shows its text.
    QVERIFY2(narrowest < 160, qPrintable(QString::number(narrowest)));
    if (width == 0)
        width = narrowest;
    // A fixed width from the table is a fair case only if the font in use does not need more than
    // that.
    QVERIFY(width >= narrowest);
    // The cell is placed away from the origin, so a text rectangle reckoned from 0, 0 instead of
    // from the cell would fall outside the frame.
    const QRect cell(340, 80, width, 80);
    // The frame leaves out the top row and the right column of pixels: a cell 120 wide covers x
    // 340 to 459, its frame 340 to 458.
    const QRect frame = cell.adjusted(0, 1, -1, 0);
    const QFont font = OrderDelegateDeleteButton::qualityFont(view->font());
    const int lineHeight = QFontMetrics(font).lineSpacing();
    for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht}) {
        const QString text = pictureQuality::text(quality);
        const QRect rect = OrderDelegateDeleteButton::qualityTextRect(frame, font, text);
        QVERIFY2(frame.contains(rect), qPrintable(text));
        // 4 pixels of margin and 21 for the smiley: the text may start at x 365 at the earliest,
        // which leaves it 94 pixels in a cell 120 wide.
        QVERIFY2(rect.left() >= frame.left() + 4 + 21, qPrintable(text)); // beside the smiley
        QVERIFY2(OrderDelegateDeleteButton::fitsWhole(rect, font, text), qPrintable(text));
        // Lays the text out again with word wrap to learn how many lines it takes. Less than two
        // line spacings means one line; the narrow cases may use either.
        const QRect laid = QFontMetrics(font).boundingRect(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        if (oneLine)
            QVERIFY2(laid.height() < 2 * lineHeight, qPrintable(text));
    }

    OrderDelegateDeleteButton delegate(view, preis.GetArtikelListe());
    QCOMPARE(delegate.toolTipText(model->index(0, 3)), pictureQuality::text(PictureQuality::Gut));
}

// The points count from the cell's top left corner. The area ends at x 184 and y 44, both
// included, and so reaches further right than the drawn button, which is 160 wide.
void TstOrderTables::deleteCellClickArea_data()
{
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("clicked");
    QTest::newRow("on the button") << QPoint(20, 20) << true;
    QTest::newRow("180 right, past the drawn button") << QPoint(180, 20) << true;
    QTest::newRow("right edge of the area") << QPoint(184, 44) << true;
    QTest::newRow("beyond the area") << QPoint(185, 20) << false;
    QTest::newRow("below the button") << QPoint(20, 60) << false;
    QTest::newRow("left margin") << QPoint(3, 20) << false;
}

// Plays a whole click: press, paint, release, paint. The press always hits the button and only the
// release moves, so the place of the release decides whether a click is reported.
void TstOrderTables::deleteCellClickArea()
{
    QFETCH(QPoint, release);
    QFETCH(bool, clicked);
    DeleteCellTable table(2);
    OrderItemModel* model = table.model;
    OrderDelegateDeleteButton& cell = *table.cell;
    const RecordingStyle& style = table.style;
    QSignalSpy clicks(&cell, &OrderDelegateDeleteButton::ButtonClick);

    const QStyleOptionViewItem option = cellOption(table.view, QRect(340, 80, 300, 80)); // second row
    const QModelIndex idx = model->index(1, 3);
    // Mouse positions and option.rect share one coordinate system, so the offset of the cell has
    // to be added: the release at (180, 20) is sent as (520, 100).
    const QPoint origin = option.rect.topLeft();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(origin + QPoint(20, 20)), QPointF(origin + QPoint(20, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(cell.editorEvent(&press, model, option, idx));

    QImage canvas(700, 200, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    cell.paint(&painter, option, idx);
    // value(0) gives false for an empty list, so a paint that drew no button fails here instead of
    // reading past the end.
    QCOMPARE(style.sunken.value(0), true);

    QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(origin + release), QPointF(origin + release),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    cell.editorEvent(&rel, model, option, idx);
    QCOMPARE(clicks.count(), clicked ? 1 : 0);
    if (clicked) {
        // The signal names the row and the model. The second row is used because a row of 0 could
        // also be a mere default.
        QCOMPARE(clicks.at(0).at(0).toInt(), 1);
        QCOMPARE(clicks.at(0).at(1).value<OrderItemModel*>(), model);
    }
    cell.paint(&painter, option, idx);
    painter.end();
    // The button must come up again after a release outside too, or it would stay drawn as
    // pressed.
    QCOMPARE(style.sunken.value(1), false);
}

// A line's icons (the button's bin, the quality's smiley) are drawn once
// for every line: drawn anew from their files at each paint of each line,
// they made a page of many lines slow to paint while pictures came in.
void TstOrderTables::deleteCellIconsDrawnOnce()
{
    DeleteCellTable table(2);
    const RecordingStyle& style = table.style;
    QImage canvas(700, 200, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // Row 1 after row 0 shows that two lines share the icon, row 0 once more that a repeated paint
    // does not build it again.
    for (int row : {0, 1, 0})
        table.cell->paint(&painter, cellOption(table.view, QRect(340, 80 * row, 300, 80)), table.model->index(row, 3));
    painter.end();
    QCOMPARE(style.icons.size(), 3);
    // A null icon has the key 0, and three null icons would pass the comparisons below.
    QVERIFY(style.icons.at(0) != 0);
    QCOMPARE(style.icons.at(1), style.icons.at(0));
    QCOMPARE(style.icons.at(2), style.icons.at(0));
    for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht}) {
        // Two separate calls must return the same icon, whose key would differ if it were built at
        // each call. The pixmap is asked for as well because an icon can have a key and still have
        // nothing to draw.
        QCOMPARE(pictureQuality::icon(quality).cacheKey(), pictureQuality::icon(quality).cacheKey());
        QVERIFY(!pictureQuality::icon(quality).pixmap(QSize(21, 21)).isNull());
    }
    // Keeping the icons must not mix them up: good and poor need icons of their own.
    QVERIFY(pictureQuality::icon(PictureQuality::Gut).cacheKey()
            != pictureQuality::icon(PictureQuality::Schlecht).cacheKey());
}

// An entry without ADD is shown without a price, while an ADD that is not found still gets one,
// 0,00 €. The net amount fits the gross one at 19 % tax: 3.50 / 1.19 = 2.941, shown as 2,94.
void TstOrderTables::editCellOptionPrices_data()
{
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << false << QVariantMap{{"BEZEICHNUNG", "Rahmen: Eiche"}} << "Rahmen: Eiche";
    QTest::newRow("add-on gross") << false << QVariantMap{{"BEZEICHNUNG", "Rahmen: Zuschlag"}, {"ADD", "ADD2"}}
                                  << "Rahmen: Zuschlag 3,50 €";
    QTest::newRow("add-on net") << true << QVariantMap{{"BEZEICHNUNG", "Rahmen: Zuschlag"}, {"ADD", "ADD2"}}
                                << "Rahmen: Zuschlag 2,94 €";
    QTest::newRow("unknown add-on") << false << QVariantMap{{"BEZEICHNUNG", "X"}, {"ADD", "NOPE"}} << "X 0,00 €";
}

void TstOrderTables::editCellOptionPrices()
{
    QFETCH(bool, netto);
    QFETCH(QVariantMap, entry);
    QFETCH(QString, text);
    // Written before the delegate is built, so the case holds whether the setting is read in the
    // constructor or in optionText().
    kvsettings::Settings().setValue("Userdata/netto", netto);
    FakePreis preis;
    OrderDelegateEditButton cell(nullptr, preis.GetArtikelListe(), &preis);
    QCOMPARE(cell.optionText(entry), text);
    // The settings outlive this slot; without the removal the choice of net prices would carry
    // over to whatever runs next.
    kvsettings::Settings().remove("Userdata/netto");
}

void TstOrderTables::thumbnailColourEffect_data()
{
    QTest::addColumn<QString>("cfx");
    QTest::newRow("colour") << QString();
    QTest::newRow("grey") << QStringLiteral("grey");
    QTest::newRow("sephia") << QStringLiteral("sephia");
}

// The picture has one colour throughout, so the crop does not matter and a single pixel in the
// middle of the cell tells the effect.
void TstOrderTables::thumbnailColourEffect()
{
    QFETCH(QString, cfx);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", "/x/a.jpg", QSize(300, 200), 1, 1000);
    line.CFX = cfx;
    OrderItemModel* model = host.addLine(line);
    QPixmap picture(300, 200);
    picture.fill(QColor(40, 160, 220));
    // The delegate finds the thumbnail's picture as an icon in column 0, beside the line's data.
    model->setData(model->index(0, 0), QIcon(picture), Qt::DecorationRole);

    OrderDelegate cell(model->GetTableView(), preis.GetArtikelListe());
    QImage canvas(100, 80, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 80);
    option.widget = model->GetTableView();
    cell.paint(&painter, option, model->index(0, 0));
    painter.end();

    const QColor c = canvas.pixelColor(50, 40);
    if (cfx.isEmpty()) {
        // Unchanged, blue is 180 above red (220 to 40); the margin of 100 leaves room for scaling
        // and blending.
        QVERIFY2(c.blue() > c.red() + 100, qPrintable(c.name()));
    } else if (cfx == "grey") {
        QCOMPARE(c.red(), c.green());
        QCOMPARE(c.green(), c.blue());
    } else {
        // The source is ordered blue, green, red from strong to weak. The brown tone turns this
        // round, so an untinted picture cannot pass.
        QVERIFY2(c.red() > c.green() && c.green() > c.blue(), qPrintable(c.name()));
    }
}

// Three events go to the cell: a double click with the right button, one with the left and a
// single left press. Together they may raise one signal, that of the left double click.
void TstOrderTables::thumbnailDoubleClick()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(300, 200), 1, 1000));
    OrderDelegate cell(model->GetTableView(), preis.GetArtikelListe());
    QSignalSpy clicks(&cell, &OrderDelegate::ButtonClick);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 80);
    for (Qt::MouseButton b : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), b, b, Qt::NoModifier);
        cell.editorEvent(&dbl, model, option, model->index(0, 0));
    }
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    cell.editorEvent(&press, model, option, model->index(0, 0));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(1).value<OrderItemModel*>(), model);
}


// The thumbnail cell keeps what it drew for the next paint; whatever of the
// line, its picture or the cell changes, the next paint shows it, as a new
// cell with nothing kept draws it.
void TstOrderTables::thumbnailFollowsItsLine_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("whole");
    QTest::newRow("crop moved") << "crop" << QSize(300, 200) << false;
    QTest::newRow("whole picture on the print") << "whole" << QSize(300, 200) << false;
    QTest::newRow("colour effect") << "effect" << QSize(300, 200) << false;
    QTest::newRow("picture size") << "size" << QSize(300, 200) << false;
    QTest::newRow("new picture") << "picture" << QSize(300, 200) << false;
    // A picture smaller than the cell is drawn as it is, whatever the
    // cell's height; the print around it is as high as the cell.
    QTest::newRow("lower row") << "row" << QSize(30, 20) << true;
}

// Paints before the change, after it with the same cell, and after it with a new cell and an empty
// cache. The second image must equal the third, which is free of anything kept.
void TstOrderTables::thumbnailFollowsItsLine()
{
    QFETCH(QString, change);
    QFETCH(QSize, picture);
    QFETCH(bool, whole);
    // The pixmap cache is shared by the whole process; thumbnails from earlier cases must not
    // serve the first paint.
    QPixmapCache::clear();
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", "/x/a.jpg", QSize(300, 200), 1, 1000);
    line.Vollbild = whole;
    // The crop covers x 30 to 179 and so 120 columns of the left colour and 30 of the right. Moved
    // to x 120 it covers 30 and 120, which is why the move shows in the thumbnail.
    line.AusschnittRect = QRect(30, 20, 150, 100);
    OrderItemModel* model = host.addLine(line);
    const QModelIndex index = model->index(0, 0);
    model->setData(index, QIcon(twoColourPicture(picture, QColor(40, 160, 220), QColor(230, 200, 40))),
                   Qt::DecorationRole);

    OrderDelegate cell(model->GetTableView(), preis.GetArtikelListe());
    QSize size(100, 60);
    const QImage before = paintedCell(cell, index, size);

    // Exactly one thing changes in a case. With "size" the crop keeps its numbers but the picture
    // counts as 600 wide: the crop's share falls from 150 of 300 to 150 of 600, and its frame
    // shrinks to half.
    if (change == "crop")
        line.AusschnittRect = QRect(120, 80, 150, 100);
    else if (change == "whole")
        line.Vollbild = true;
    else if (change == "effect")
        line.CFX = QStringLiteral("grey");
    else if (change == "size")
        line.ImageSize = QSize(600, 400);
    else if (change == "picture")
        model->setData(index, QIcon(twoColourPicture(QSize(300, 200), QColor(200, 30, 30), QColor(30, 200, 30))),
                       Qt::DecorationRole);
    else if (change == "row")
        size = QSize(100, 50);
    // Written back in every case; for "picture" and "row" the line is the same as before.
    model->setData(index, line.toVariant(), OrderItemRole);

    const QImage after = paintedCell(cell, index, size);
    // Must come after `after` is painted and before the new cell paints. Otherwise the new cell
    // could pick up an outdated thumbnail from the shared cache and agree with a wrong result.
    QPixmapCache::clear();
    OrderDelegate fresh(model->GetTableView(), preis.GetArtikelListe());
    const QImage expected = paintedCell(fresh, index, size);
    // If the change made no visible difference, comparing `after` with `expected` would prove
    // nothing. The lower row meets this by its size alone, 50 instead of 60.
    QVERIFY2(expected != before.copy(QRect(QPoint(0, 0), size)) || size != before.size(),
             "the change must show in the thumbnail");
    QCOMPARE(after, expected);
    // Painted again unchanged, the kept thumbnail is the one drawn.
    QCOMPARE(paintedCell(fresh, index, size), expected);
}

// The ruling lines of a cell are the pixels a 1-pixel pen covers, on a
// screen at scale 1 (filled) as at other scales and offsets (drawn by the
// pen).
void TstOrderTables::cellFrameAsThePenDrawsIt_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("scale 1") << 1.0 << QPointF(0, 0);
    QTest::newRow("scale 1, whole offset") << 1.0 << QPointF(7, 3);
    QTest::newRow("scale 1, half a pixel") << 1.0 << QPointF(0.5, 0.5);
    QTest::newRow("scale 1.25") << 1.25 << QPointF(0, 0);
    QTest::newRow("scale 1.5, whole offset") << 1.5 << QPointF(3, 3);
    QTest::newRow("scale 2") << 2.0 << QPointF(0, 0);
}

// Paints the frame once through paintCellFrame() and once line by line with a pen, and requires
// the two images to match in every pixel.
void TstOrderTables::cellFrameAsThePenDrawsIt()
{
    QFETCH(qreal, scale);
    QFETCH(QPointF, offset);
    QStandardItemModel model(4, 4);
    QStyleOptionViewItem option;
    // Two colours of the option's own, so that a frame taking them from the application's palette
    // instead would show.
    option.palette.setColor(QPalette::Mid, QColor(90, 60, 30));
    option.palette.setColor(QPalette::Highlight, QColor(20, 40, 200));
    for (int row : {0, 1}) {
        for (int column = 0; column < 4; ++column) {
            // Place and width differ by column: x 10, 40, 70, 100 and widths 181, 141, 101, 61.
            // With the largest offset added, each cell still lies well inside the 400 by 300
            // canvas.
            option.rect = QRect(10 + 30 * column, 12 + 20 * row, 181 - 40 * column, 95);
            option.state = row == 1 ? QStyle::State_Selected : QStyle::State_None;
            const QModelIndex index = model.index(row, column);
            QImage painted(qCeil(400 * scale), qCeil(300 * scale), QImage::Format_ARGB32_Premultiplied);
            // The ratio makes the painter work in logical units: at scale 1.25 the image has 500
            // by 375 pixels, and the same coordinates are used as at scale 1.
            painted.setDevicePixelRatio(scale);
            painted.fill(Qt::white);
            // Copied after the ratio and the fill are set, so both images start out the same;
            // painting on one detaches it from the other.
            QImage drawn = painted;
            {
                QPainter painter(&painted);
                painter.translate(offset);
                ordercells::paintCellFrame(&painter, option, index);
            }
            {
                QPainter painter(&drawn);
                painter.translate(offset);
                // Both images use the same frameRect(), so what is compared is the ground and the
                // lines drawn on it.
                const QRect r = ordercells::frameRect(option.rect, column);
                const QPalette app = QApplication::palette();
                // The ground of an unselected cell comes from the application's palette, that of a
                // selected one from the option's.
                painter.fillRect(r, row == 1 ? option.palette.color(QPalette::Highlight)
                                             : app.color(QPalette::AlternateBase));
                painter.setPen(QPen(option.palette.color(QPalette::Mid), 1));
                // Top and bottom lines belong to each column, the left one only to the first and
                // the right one only to the last, so the four cells of a row read as one frame.
                painter.drawLine(r.topLeft(), r.topRight());
                painter.drawLine(r.bottomLeft(), r.bottomRight());
                if (column == 0)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (column == 3)
                    painter.drawLine(r.topRight(), r.bottomRight());
            }
            QVERIFY2(painted == drawn, qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
        }
    }
}

// Whether a quality text shows whole is measured once per font, text and
// size: measured again for another size or font, the answer is that size's.
void TstOrderTables::qualityTextFitFollowsSizeAndFont()
{
    const QString text = pictureQuality::text(PictureQuality::Ausreichend);
    QFont small = QApplication::font();
    small.setPixelSize(12);
    // A copy that differs in the pixel size alone, so an answer kept without regard to the size of
    // the font would be found out.
    QFont large = small;
    large.setPixelSize(30);
    // The order matters. The first question returns after a narrower one, then the same width
    // comes with a height of 5, then the same size with the larger font. An answer kept by width
    // only, by size only or from the last call would be wrong at one of these steps.
    const QList<QPair<QFont, QSize>> asked{{small, {400, 30}}, {small, {40, 30}},  {small, {400, 30}},
                                           {small, {400, 5}},  {large, {400, 30}}, {small, {120, 60}}};
    bool sawTrue = false;
    bool sawFalse = false;
    for (const auto& [font, size] : asked) {
        const QRect rect(QPoint(15, 9), size);
        // The expected answer is measured afresh each time, with the same alignment and word wrap
        // flags as in the layout test above.
        const QRect needed =
            QFontMetrics(font).boundingRect(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        const bool whole = needed.width() <= rect.width() && needed.height() <= rect.height();
        (whole ? sawTrue : sawFalse) = true;
        QCOMPARE(OrderDelegateDeleteButton::fitsWhole(rect, font, text), whole);
        // The same size at another place must give the same answer: the position has no part in
        // whether the text fits.
        QCOMPARE(OrderDelegateDeleteButton::fitsWhole(rect.translated(200, 100), font, text), whole);
    }
    // Both answers must have occurred, or a function that always returns the same one would pass.
    QVERIFY(sawTrue && sawFalse);
}

KV_TEST_MAIN(TstOrderTables)
#include "tst_orderitems_tables.moc"
