// The graphic editor's order hand-off to the cart and the reopening of a
// handed-over order: the quantity question, the order file with one line per
// printed side with content, the side pictures named by their hash, what
// those pictures show of a dropped picture on the gifts' sides, the title and
// the encrypted editor state; a hand-off that cannot be saved; the read-back
// of the file and the files it refuses.
#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "AbstractContent.h"
#include "CanvasAppliance.h"
#include "Canvas.h"
#include "CanvasModeInfo.h"
#include "Crypto.h"
#include "DialogMenge.h"
#include "GraphicOrderFile.h"
#include "GraphicWidget.h"
#include "JsonSerializer.h"
#include "KalvoraConfig.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "Workflow.h"
#include "WorkingCopies.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kFront = QStringLiteral("Vorderseite");
const QString kBack = QStringLiteral("Rückseite");

QDir dataDir(const QString& name)
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return QDir(data.filePath(name));
}

// A product's option list ("MAINOPTION"): a combo box `name` with the
// entries A and B.
QVariantMap comboOption(const QString& name, const QString& a, const QString& b)
{
    return {{QStringLiteral("BEZEICHNUNG"), name},
            {QStringLiteral("TYP"), QStringLiteral("Combo")},
            {QStringLiteral("ITEMS"), QVariantMap{{QStringLiteral("A"), a}, {QStringLiteral("B"), b}}}};
}

// A cushion with a front of 4 x 1.5 cm and a back of 3 x 1.5 cm at 100 dpi:
// 157 x 59 and 118 x 59 print pixels.
QVariantMap cushion(bool withSideAdd, bool withName)
{
    QVariantMap map{
        {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("K01")},
        {QStringLiteral("SUBGROUP"), QStringLiteral("GESCHENKE")},
        {QStringLiteral("MAINOPTION"), comboOption(QStringLiteral("Bezug"), QStringLiteral("Baumwolle"), QStringLiteral("Samt"))},
        {QStringLiteral("SIDES"),
         QVariantList{QVariantMap{{QStringLiteral("BEZEICHNUNG"), kFront},
                                  {QStringLiteral("w"), 4},
                                  {QStringLiteral("h"), 1.5},
                                  {QStringLiteral("dpi"), 100},
                                  {QStringLiteral("landscape"), false}},
                      QVariantMap{{QStringLiteral("BEZEICHNUNG"), kBack},
                                  {QStringLiteral("w"), 3},
                                  {QStringLiteral("h"), 1.5},
                                  {QStringLiteral("dpi"), 100},
                                  {QStringLiteral("landscape"), false}}}}};
    if (withSideAdd)
        map.insert(QStringLiteral("SIDEADD"), QStringLiteral("K01S"));
    if (withName)
        map.insert(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Kissen"));
    return map;
}

// The product template as the content service stores it.
bool writeTemplate(const QVariantMap& map)
{
    const QDir settings = dataDir(QStringLiteral("Products/Settings"));
    QDir().mkpath(settings.path());
    QFile file(settings.filePath(map.value(QStringLiteral("ARTIKELNUMMER")).toString() + QStringLiteral(".json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument::fromVariant(map).toJson()) > 0;
}

// The map "Auswählen" hands over: the template with the option chosen, if
// it has options.
QVariantMap chosen(QVariantMap map, const QString& option)
{
    if (!map.contains(QStringLiteral("MAINOPTION")))
        return map;
    QVariantMap main = map.value(QStringLiteral("MAINOPTION")).toMap();
    main.insert(QStringLiteral("ITEM_SELECTED"), option);
    map.insert(QStringLiteral("MAINOPTION"), main);
    return map;
}

QSize printPixels(int side)
{
    return side == 0 ? QSize(157, 59) : QSize(118, 59);
}

// The picture hash of the side render as it was written: "temp.jpg" in
// "Images", with the size and times of the renamed file.
QString renderHash(const QString& renamed)
{
    const QFileInfo info(renamed);
    const QString text = QDir(info.absolutePath()).absoluteFilePath(QStringLiteral("temp.jpg"))
                         + QString::number(info.size()) + info.birthTime().toString(Qt::ISODateWithMs)
                         + info.lastModified().toString(Qt::ISODateWithMs);
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

QStringList jpegsIn(const QString& folder)
{
    QStringList names = dataDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    names.sort();
    return names;
}

QVariantMap readOrder(const QString& path)
{
    QVariant data;
    JsonSerializer().loadVariant(data, path);
    return data.toMap();
}

QVariantMap decryptCA(const QString& ca)
{
    const QString plain = Crypto().decryptAES(ca, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
    return QJsonDocument::fromJson(plain.toUtf8()).object().toVariantMap();
}

int contentCount(const QVariantMap& side)
{
    return side.value(QStringLiteral("CURRENT_CA")).toMap().value(QStringLiteral("content")).toList().size();
}

// Answers the next quantity question: OK with `value`, or Cancel for -1.
// `startValue` receives what the spin box showed.
void answerQuantity(int value, int* startValue = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, value, startValue]() {
        auto* dialog = qobject_cast<DialogMenge*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("spinBox"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (startValue && spin)
            *startValue = spin->value();
        if (value < 0 || !spin || !buttons) {
            dialog->reject();
            return;
        }
        spin->setValue(value);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    timer->start();
}

// A print area of a side, in cm.
QVariantMap printArea(double left, double top, double width, double height)
{
    return {{QStringLiteral("Left"), left}, {QStringLiteral("Top"), top}, {QStringLiteral("Width"), width},
            {QStringLiteral("Height"), height}};
}

// A printed side of w x h cm at 200 dpi with its print areas.
QVariantMap giftSide(const QString& name, double w, double h, const QVariantList& areas)
{
    return {{QStringLiteral("BEZEICHNUNG"), name}, {QStringLiteral("w"), w}, {QStringLiteral("h"), h},
            {QStringLiteral("dpi"), 200}, {QStringLiteral("landscape"), true}, {QStringLiteral("scale"), 1.8},
            {QStringLiteral("ZONES"), areas}};
}

// The gifts of the sample catalogue as the content service stores them,
// without their product pictures (the side files leave those out).
QVariantMap photoMug()
{
    return {{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T01")},
            {QStringLiteral("SUBGROUP"), QStringLiteral("GESCHENKE")},
            {QStringLiteral("MAG"), 12},
            {QStringLiteral("CORNER"), 14},
            {QStringLiteral("OVERSIZE"), true},
            {QStringLiteral("ZONESONLY"), false},
            {QStringLiteral("SIDEADD"), QStringLiteral("T01S")},
            {QStringLiteral("MAINOPTION"), comboOption(QStringLiteral("Tassenart"), QStringLiteral("Fototasse weiß"),
                                                       QStringLiteral("Fototasse schwarz"))},
            {QStringLiteral("SIDES"),
             QVariantList{giftSide(kFront, 20, 9, {printArea(0.25, 0.5, 9.5, 8)}),
                          giftSide(kBack, 20, 9, {printArea(10.25, 0.5, 9.5, 8)})}}};
}

QVariantMap magicMug()
{
    return {{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T02")},
            {QStringLiteral("SUBGROUP"), QStringLiteral("GESCHENKE")},
            {QStringLiteral("SIDEADD"), QStringLiteral("T01S")},
            {QStringLiteral("OVERSIZE"), true},
            {QStringLiteral("SIDES"), QVariantList{giftSide(QStringLiteral("Rundum"), 20, 9, {printArea(0.5, 0.5, 19, 8)})}}};
}

QVariantMap mousePad()
{
    return {{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("M01")},
            {QStringLiteral("SUBGROUP"), QStringLiteral("GESCHENKE")},
            {QStringLiteral("MAG"), 10},
            {QStringLiteral("SIDES"), QVariantList{giftSide(QStringLiteral("Motiv"), 23, 19, {printArea(1, 1, 21, 17)})}}};
}

QVariantMap photoCushion()
{
    return {{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("K01")},
            {QStringLiteral("SUBGROUP"), QStringLiteral("GESCHENKE")},
            {QStringLiteral("SIDEADD"), QStringLiteral("K01S")},
            {QStringLiteral("CANVASBORDER"), false},
            {QStringLiteral("ZONESONLY"), true},
            {QStringLiteral("SIDES"),
             QVariantList{giftSide(kFront, 40, 40, {printArea(2, 2, 36, 36)}),
                          giftSide(kBack, 40, 40, {printArea(2, 2, 36, 18), printArea(2, 20, 36, 18)})}}};
}

// A 3:2 picture in one strong colour: no pixel of it is near white.
QString landscapePicture(const QTemporaryDir& dir)
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 160));
    const QString path = dir.filePath(QStringLiteral("quer.jpg"));
    return image.save(path, "JPG", 95) ? path : QString();
}

bool isWhite(const QImage& image, int x, int y)
{
    const QColor colour = image.pixelColor(x, y);
    return colour.red() >= 245 && colour.green() >= 245 && colour.blue() >= 245;
}

// White pixels from (x, y) on in steps of (dx, dy), up to the first other one.
int whiteRun(const QImage& image, int x, int y, int dx, int dy)
{
    int run = 0;
    while (image.valid(x, y) && isWhite(image, x, y)) {
        ++run;
        x += dx;
        y += dy;
    }
    return run;
}

// Pixels of a column (vertical) or a row that are not white.
int colouredOnLine(const QImage& image, int at, bool vertical)
{
    int count = 0;
    const int length = vertical ? image.height() : image.width();
    for (int i = 0; i < length; ++i)
        count += isWhite(image, vertical ? at : i, vertical ? i : at) ? 0 : 1;
    return count;
}

} // namespace

class TestCollagixHandOff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handOff_data();
    void handOff();
    void quantityRefused_data();
    void quantityRefused();
    void failedHandOff_data();
    void failedHandOff();
    void sidePicturesInUseWhileSaved();
    void existingPictureIsKept();
    void reopenAndHandOffAgain();
    void handOffAgain_theRendersBeforeGo();
    void quantityOfAnOrderFile_data();
    void quantityOfAnOrderFile();
    void loadRefused_data();
    void loadRefused();
    void sideFiles_data();
    void sideFiles();

private:
    // A widget started like the main window starts it, for a new design.
    bool startEditor(const QVariantMap& map);
    bool settle();
    CanvasAppliance* top() const;
    bool showSide(int side);
    bool addText();
    // Designs the sides listed, then shows `edited`.
    bool design(const QList<int>& sides, int edited);
    QPushButton* cartButton() const;
    QStackedWidget* pages() const;

    std::unique_ptr<QPluginLoader> loader;
    PreisInterface* preis = nullptr;
    std::unique_ptr<GraphicWidget> widget;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestCollagixHandOff::initTestCase()
{
    loader = std::make_unique<QPluginLoader>(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    preis = qobject_cast<PreisInterface*>(loader->instance());
    QVERIFY2(preis, qPrintable(loader->errorString()));
    QCOMPARE(preis->GetArtikel(QStringLiteral("K01")).ArtNr, QStringLiteral("K01"));
    QCOMPARE(preis->GetArtikel(QStringLiteral("K01S")).ArtNr, QStringLiteral("K01S"));
}

void TestCollagixHandOff::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    kvsettings::Settings().clear();
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->leaveAlone("DialogMenge");
}

void TestCollagixHandOff::cleanup()
{
    widget.reset();
    answerer.reset();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestCollagixHandOff::startEditor(const QVariantMap& map)
{
    if (!writeTemplate(map))
        return false;
    widget = std::make_unique<GraphicWidget>();
    widget->initialize(nullptr, preis, QStringLiteral("GIFT"), chosen(map, QStringLiteral("B")));
    widget->reinitialize(nullptr, preis, QStringLiteral("GIFT"), chosen(map, QStringLiteral("B")), QString());
    widget->resize(900, 700);
    widget->show();
    return settle() && top();
}

bool TestCollagixHandOff::settle()
{
    Workflow* flow = widget ? widget->currentWorkflow() : nullptr;
    return flow && QTest::qWaitFor([flow]() { return !flow->isBusy() && flow->queuedCommands() == 0; }, 10000);
}

CanvasAppliance* TestCollagixHandOff::top() const
{
    Workflow* flow = widget ? widget->currentWorkflow() : nullptr;
    if (!flow || flow->stack().isEmpty())
        return nullptr;
    return dynamic_cast<CanvasAppliance*>(flow->stack().last().appliance);
}

bool TestCollagixHandOff::showSide(int side)
{
    if (!top())
        return false;
    if (top()->currentSide() != side)
        top()->form().cbSide->setCurrentIndex(side);
    return settle() && top() && top()->currentSide() == side;
}

bool TestCollagixHandOff::addText()
{
    if (!top() || !top()->canvas())
        return false;
    const int before = int(top()->canvas()->contents().size());
    top()->canvas()->addTextContent();
    return top()->canvas()->contents().size() == before + 1;
}

bool TestCollagixHandOff::design(const QList<int>& sides, int edited)
{
    for (int side : sides) {
        if (!showSide(side) || !addText())
            return false;
    }
    return showSide(edited);
}

QPushButton* TestCollagixHandOff::cartButton() const
{
    return widget->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
}

QStackedWidget* TestCollagixHandOff::pages() const
{
    return widget->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
}

void TestCollagixHandOff::handOff_data()
{
    QTest::addColumn<QList<int>>("content");
    QTest::addColumn<int>("edited");
    QTest::addColumn<bool>("sideAdd");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QList<int>>("lineSides");
    QTest::addColumn<QStringList>("articles");

    QTest::newRow("both sides, the back on screen")
        << QList<int>{0, 1} << 1 << true << true << QList<int>{0, 1} << QStringList{"K01", "K01S"};
    QTest::newRow("both sides, the front on screen")
        << QList<int>{1, 0} << 0 << true << true << QList<int>{0, 1} << QStringList{"K01", "K01S"};
    QTest::newRow("only the back: it carries the product")
        << QList<int>{1} << 1 << true << true << QList<int>{1} << QStringList{"K01"};
    QTest::newRow("only the front, the empty back on screen")
        << QList<int>{0} << 1 << true << true << QList<int>{0} << QStringList{"K01"};
    QTest::newRow("no side surcharge, no product name")
        << QList<int>{0, 1} << 0 << false << false << QList<int>{0, 1} << QStringList{"K01", "K01"};
}

void TestCollagixHandOff::handOff()
{
    QFETCH(QList<int>, content);
    QFETCH(int, edited);
    QFETCH(bool, sideAdd);
    QFETCH(bool, named);
    QFETCH(QList<int>, lineSides);
    QFETCH(QStringList, articles);

    QVERIFY(startEditor(cushion(sideAdd, named)));
    QVERIFY(design(content, edited));
    QTRY_VERIFY(cartButton()->isEnabled());

    const QString aid = widget->currentAID();
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), aid);
    QSignalSpy opened(widget.get(), SIGNAL(OpenCartSignal(bool,QString,QString)));
    int startValue = -1;
    answerQuantity(2, &startValue);
    cartButton()->click();
    QCOMPARE(startValue, 1);
    QVERIFY(answerer->records().isEmpty());
    // The question is gone with its answer.
    QVERIFY(widget->findChildren<DialogMenge*>().isEmpty());

    // The order file of the id with one line per side with content.
    const QString path = dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat"));
    QVERIFY(QFileInfo::exists(path));
    const QVariantMap order = readOrder(path);
    QCOMPARE(QStringList(order.keys()), (QStringList{"CA", "OrderTitel", "orders"}));
    const QVariantList lines = order.value(QStringLiteral("orders")).toList();
    QCOMPARE(lines.size(), lineSides.size());

    QStringList pictures;
    for (int k = 0; k < lines.size(); ++k) {
        const QVariantMap line = lines.at(k).toMap();
        const int side = lineSides.at(k);
        const QString name = side == 0 ? kFront : kBack;
        const QSize pixels = printPixels(side);
        QCOMPARE(line.value("FilePath").toString(), name + QStringLiteral(".jpg"));
        QCOMPARE(line.value("BEZEICHNUNG").toString(), name);
        QCOMPARE(line.value("Artikel").toString(), articles.at(k));
        QCOMPARE(line.value("AID").toString(), aid);
        QCOMPARE(line.value("Menge").toInt(), 2);
        QCOMPARE(line.value("ExifOrientation").toInt(), 1);
        QCOMPARE(line.value("Vollbild").toBool(), true);
        QCOMPARE(line.value("Ausschnitt").toBool(), true);
        QCOMPARE(line.value("ImageSizeWidth").toInt(), pixels.width());
        QCOMPARE(line.value("AusschnittRectOriginalRight").toInt(), pixels.width());
        QCOMPARE(line.value("ImageSizeHeight").toInt(), pixels.height());
        QCOMPARE(line.value("AusschnittRectOriginalBottom").toInt(), pixels.height());
        for (const char* zero : {"AusschnittRectTop", "AusschnittRectLeft", "AusschnittRectBottom",
                                 "AusschnittRectRight", "AusschnittRectOriginalTop", "AusschnittRectOriginalLeft",
                                 "Nummer", "Rotate", "id"})
            QCOMPARE(line.value(zero), QVariant(0));
        for (const char* no : {"DSC", "Editiert", "WR"})
            QCOMPARE(line.value(no), QVariant(false));
        for (const char* empty : {"AufnahmeDatum", "CurrentOberflaeche", "XMLPfad"})
            QCOMPARE(line.value(empty), QVariant(QString()));
        for (const char* absent : {"SelectedOption", "SelectedOptionString", "CFX"})
            QVERIFY(!line.contains(absent));
        if (side == 0) {
            const QVariantList expected{QVariantMap{{"TAG", "B"}, {"BEZEICHNUNG", "Bezug: Samt"}}};
            QCOMPARE(line.value("SelectedVariantList").toList(), expected);
        } else {
            QVERIFY(!line.contains("SelectedVariantList"));
        }

        // The side at its print pixels and as thumbnail, named by the hash
        // of the render.
        const QString hash = line.value("Hash").toString();
        QVERIFY2(isValidPictureHash(hash), qPrintable(hash));
        const QString picture = dataDir(QStringLiteral("Images")).filePath(hash + QStringLiteral(".jpg"));
        QCOMPARE(QImage(picture).size(), pixels);
        QCOMPARE(renderHash(picture), hash);
        const QImage thumbnail(dataDir(QStringLiteral("MediumThumbnails")).filePath(hash + QStringLiteral(".jpg")));
        QCOMPARE(thumbnail.size(), pixels.scaled(191, 191, Qt::KeepAspectRatio));
        pictures << hash + QStringLiteral(".jpg");
    }
    pictures.sort();
    // Nothing else is left in the folders, no render of an empty side.
    QCOMPARE(jpegsIn(QStringLiteral("Images")), pictures);
    QCOMPARE(jpegsIn(QStringLiteral("MediumThumbnails")), pictures);

    const QString productName = named ? QStringLiteral("Kissen") : preis->GetArtikel(QStringLiteral("K01")).Kurzbezeichnung;
    QVERIFY(!productName.isEmpty());
    QCOMPARE(order.value("OrderTitel").toString(),
             QStringLiteral(" ") + productName + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    // The editor state holds the designs of all sides.
    const QVariantMap state = decryptCA(order.value("CA").toString());
    const QVariantList sides = state.value("Artikel").toMap().value("SIDES").toList();
    QCOMPARE(sides.size(), 2);
    for (int side = 0; side < 2; ++side)
        QCOMPARE(contentCount(sides.at(side).toMap()) > 0, content.contains(side));

    // The marker of an unsettled transfer stays for the cart.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), aid);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), (QVariantList{false, aid, QStringLiteral("GIFT")}));
    QCOMPARE(pages()->currentIndex(), 1);
    QVERIFY(!cartButton()->isEnabled());
    QVERIFY(widget->currentAID() != aid);
    QVERIFY(!widget->currentAID().isEmpty());
    // The wait cursor stays for the cart to take back.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

void TestCollagixHandOff::quantityRefused_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("cancelled") << -1;
    QTest::newRow("zero confirmed") << 0;
}

void TestCollagixHandOff::quantityRefused()
{
    QFETCH(int, answer);
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0}, 0));
    QTRY_VERIFY(cartButton()->isEnabled());
    const QString aid = widget->currentAID();
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), aid);
    QSignalSpy opened(widget.get(), SIGNAL(OpenCartSignal(bool,QString,QString)));

    answerQuantity(answer);
    cartButton()->click();
    QVERIFY(widget->findChildren<DialogMenge*>().isEmpty());

    QVERIFY(dataDir(QStringLiteral("Orders")).entryList(QDir::Files).isEmpty());
    QVERIFY(jpegsIn(QStringLiteral("Images")).isEmpty());
    QCOMPARE(pages()->currentIndex(), 0);
    QVERIFY(cartButton()->isEnabled());
    QCOMPARE(widget->currentAID(), aid);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), aid);
    QCOMPARE(opened.size(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestCollagixHandOff::failedHandOff_data()
{
    // A folder in the place of a file blocks its writing.
    QTest::addColumn<QString>("blocked");
    QTest::newRow("order file cannot be written") << QStringLiteral("Orders/%1.dat");
    QTest::newRow("side render cannot be written") << QStringLiteral("Images/temp.jpg");
}

void TestCollagixHandOff::failedHandOff()
{
    QFETCH(QString, blocked);
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0, 1}, 1));
    QTRY_VERIFY(cartButton()->isEnabled());
    const QString aid = widget->currentAID();
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), aid);
    const QString block = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                              .filePath(blocked.contains("%1") ? blocked.arg(aid) : blocked);
    QVERIFY(QDir().mkpath(block));
    QSignalSpy opened(widget.get(), SIGNAL(OpenCartSignal(bool,QString,QString)));

    answerQuantity(1);
    cartButton()->click();

    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text, QStringLiteral("Die Bestellung konnte nicht gespeichert werden."));
    QCOMPARE(pages()->currentIndex(), 0);
    QVERIFY(cartButton()->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(widget->currentAID(), aid);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), aid);
    QCOMPARE(opened.size(), 0);
    QVERIFY(widget->currentOrderTitel().isEmpty());
    // The pictures written for this order are gone again.
    QVERIFY(jpegsIn(QStringLiteral("Images")).isEmpty());
    QVERIFY(jpegsIn(QStringLiteral("MediumThumbnails")).isEmpty());

    // Once the way is free the same order goes through.
    QVERIFY(QDir(block).removeRecursively());
    answerQuantity(1);
    cartButton()->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(1).toString(), aid);
    const QVariantMap order = readOrder(dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat")));
    QCOMPARE(order.value("orders").toList().size(), 2);
}

// While the hand-off renders the side that is not on screen, the render of
// the side on screen already lies in "Images" under its final name, though
// no order file names it yet: the editor reports it in use, so that a
// settle finishing meanwhile leaves it. Once the order file is written,
// nothing of the hand-off is reported any more.
void TestCollagixHandOff::sidePicturesInUseWhileSaved()
{
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0, 1}, 0));
    QTRY_VERIFY(cartButton()->isEnabled());
    QCOMPARE(workingcopies::inUse(), QSet<QString>());

    // What the editors report every time the hand-off lets events through.
    QSet<QString> reported;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&reported]() { reported.unite(workingcopies::inUse()); });
    watch.start();
    const QString aid = widget->currentAID();
    answerQuantity(1);
    cartButton()->click();
    watch.stop();

    const QVariantList lines =
        readOrder(dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat"))).value("orders").toList();
    QCOMPARE(lines.size(), 2);
    const QString front = lines.at(0).toMap().value("Hash").toString() + QStringLiteral(".jpg");
    const QString back = lines.at(1).toMap().value("Hash").toString() + QStringLiteral(".jpg");
    QVERIFY(front != back);
    QVERIFY(dataDir(QStringLiteral("Images")).exists(front));
    QVERIFY(dataDir(QStringLiteral("Images")).exists(back));
    // The front, rendered first, was reported while the back was made; the
    // editor reported nothing but the order's own renders.
    const QString seen = QStringList(reported.values()).join(QLatin1Char(' '));
    QVERIFY2(reported.contains(front), qPrintable(seen));
    QVERIFY2((reported - QSet<QString>{front, back}).isEmpty(), qPrintable(seen));
    QCOMPARE(workingcopies::inUse(), QSet<QString>());
}

void TestCollagixHandOff::existingPictureIsKept()
{
    const QDir pictures = dataDir(QStringLiteral("Images"));
    const QDir thumbnails = dataDir(QStringLiteral("MediumThumbnails"));
    QVERIFY(QDir().mkpath(pictures.path()));
    QVERIFY(QDir().mkpath(thumbnails.path()));
    QVERIFY(kvtest::writeJpeg(pictures.filePath("temp.jpg"), QSize(40, 20)));
    QVERIFY(kvtest::writeJpeg(thumbnails.filePath("temp.jpg"), QSize(20, 10)));
    const QString expected = QString::fromLatin1(pictureHash(pictures.absoluteFilePath("temp.jpg")));
    QFile existing(pictures.filePath(expected + ".jpg"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("earlier picture");
    existing.close();

    QString hash;
    QStringList written;
    QVERIFY(GraphicOrderFile::nameSideRender(pictures, thumbnails, hash, written));
    QCOMPARE(hash, expected);
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("earlier picture"));
    QVERIFY(!QFileInfo::exists(pictures.filePath("temp.jpg")));
    QVERIFY(!QFileInfo::exists(thumbnails.filePath("temp.jpg")));
    QCOMPARE(QImage(thumbnails.filePath(expected + ".jpg")).size(), QSize(20, 10));
    // Only the file this call put in place belongs to the order.
    QCOMPARE(written, QStringList{thumbnails.filePath(expected + ".jpg")});

    // Without a render there is nothing to name.
    hash = QStringLiteral("x");
    QVERIFY(!GraphicOrderFile::nameSideRender(pictures, thumbnails, hash, written));
    QVERIFY(hash.isEmpty());
}

void TestCollagixHandOff::reopenAndHandOffAgain()
{
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0, 1, 1}, 1));
    QTRY_VERIFY(cartButton()->isEnabled());
    const QString aid = widget->currentAID();
    answerQuantity(2);
    cartButton()->click();
    const QString path = dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat"));
    QVariantMap order = readOrder(path);
    QCOMPARE(order.value("orders").toList().size(), 2);
    // A title of an earlier day stays with the order.
    order.insert(QStringLiteral("OrderTitel"), QStringLiteral(" Kissen01.02.2026"));
    QVERIFY(JsonSerializer().saveVariant(order, path, QStringLiteral("orderitem")));

    // As the main program reopens it: the article map from "CA", the id.
    const QVariantMap artikel = decryptCA(order.value("CA").toString()).value("Artikel").toMap();
    QVERIFY(!artikel.isEmpty());
    widget->reinitialize(nullptr, preis, QStringLiteral("GIFT"), artikel, aid);
    QVERIFY(settle());
    QCOMPARE(widget->currentAID(), aid);
    QCOMPARE(widget->currentOrderTitel(), QStringLiteral(" Kissen01.02.2026"));
    QCOMPARE(pages()->currentIndex(), 0);
    QTRY_VERIFY(cartButton()->isEnabled());

    // Both sides and the option choice are back.
    const QVariantMap restored = widget->currentWorkflow()->GetArtikel();
    const QVariantList sides = restored.value("SIDES").toList();
    QCOMPARE(sides.size(), 2);
    QCOMPARE(contentCount(sides.at(0).toMap()), 1);
    QCOMPARE(contentCount(sides.at(1).toMap()), 2);
    QCOMPARE(restored.value("MAINOPTION").toMap().value("ITEM_SELECTED").toString(), QStringLiteral("B"));
    QVERIFY(top());
    QCOMPARE(top()->canvas()->contents().size(), contentCount(sides.at(top()->currentSide()).toMap()));
    QVERIFY(showSide(1));
    QCOMPARE(top()->canvas()->contents().size(), 2);

    // The next hand-off asks again starting at the order's quantity,
    // overwrites the same file and keeps the title.
    QSignalSpy opened(widget.get(), SIGNAL(OpenCartSignal(bool,QString,QString)));
    int startValue = -1;
    answerQuantity(3, &startValue);
    cartButton()->click();
    QCOMPARE(startValue, 2);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(1).toString(), aid);
    QCOMPARE(dataDir(QStringLiteral("Orders")).entryList(QDir::Files), QStringList{aid + QStringLiteral(".dat")});
    const QVariantMap again = readOrder(path);
    QCOMPARE(again.value("OrderTitel").toString(), QStringLiteral(" Kissen01.02.2026"));
    const QVariantList lines = again.value("orders").toList();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toMap().value("Menge").toInt(), 3);
    QCOMPARE(lines.at(1).toMap().value("Artikel").toString(), QStringLiteral("K01S"));

    // A new design draws its own title and starts at one piece again.
    widget->reinitialize(nullptr, preis, QStringLiteral("GIFT"), chosen(cushion(true, true), "A"), QString());
    QVERIFY(settle());
    QVERIFY(widget->currentOrderTitel().isEmpty());
    QVERIFY(design({0}, 0));
    QTRY_VERIFY(cartButton()->isEnabled());
    startValue = -1;
    answerQuantity(1, &startValue);
    cartButton()->click();
    QCOMPARE(startValue, 1);
    QCOMPARE(opened.size(), 2);
}

// A design reopened from the cart and handed off again renders its sides
// anew: the order file names the new renders, and those it named before go.
void TestCollagixHandOff::handOffAgain_theRendersBeforeGo()
{
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0, 1}, 0));
    QTRY_VERIFY(cartButton()->isEnabled());
    const QString aid = widget->currentAID();
    const QString path = dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat"));
    const auto renders = [&path]() {
        QStringList names;
        for (const QVariant& line : readOrder(path).value("orders").toList())
            names << line.toMap().value("Hash").toString() + QStringLiteral(".jpg");
        return names;
    };
    answerQuantity(1);
    cartButton()->click();
    const QStringList before = renders();
    QCOMPARE(before.size(), 2);
    const QDir images = dataDir(QStringLiteral("Images"));
    for (const QString& name : before)
        QVERIFY2(images.exists(name), qPrintable(name));

    const QVariantMap artikel = decryptCA(readOrder(path).value("CA").toString()).value("Artikel").toMap();
    QVERIFY(!artikel.isEmpty());
    widget->reinitialize(nullptr, preis, QStringLiteral("GIFT"), artikel, aid);
    QVERIFY(settle());
    QTRY_VERIFY(cartButton()->isEnabled());
    answerQuantity(1);
    cartButton()->click();
    const QStringList after = renders();
    QCOMPARE(after.size(), 2);
    for (const QString& name : after)
        QVERIFY2(images.exists(name), qPrintable(name));
    for (const QString& name : before) {
        if (!after.contains(name))
            QTRY_VERIFY2(!images.exists(name), qPrintable(name));
    }
    // The sides were rendered anew: at least one render changed its name.
    QVERIFY(before != after);
}

void TestCollagixHandOff::quantityOfAnOrderFile_data()
{
    QTest::addColumn<QVariantList>("lines");
    QTest::addColumn<int>("quantity");
    const auto line = [](const QVariant& menge) {
        QVariantMap map{{QStringLiteral("Artikel"), QStringLiteral("K01")}};
        if (menge.isValid())
            map.insert(QStringLiteral("Menge"), menge);
        return QVariant(map);
    };
    QTest::newRow("first line counts") << QVariantList{line(4), line(7)} << 4;
    QTest::newRow("quantity as text") << QVariantList{line(QStringLiteral("12"))} << 12;
    QTest::newRow("no line") << QVariantList() << 1;
    QTest::newRow("line without quantity") << QVariantList{line(QVariant())} << 1;
    QTest::newRow("zero") << QVariantList{line(0)} << 1;
    QTest::newRow("above the dialog's range") << QVariantList{line(250)} << 99;
    QTest::newRow("no number") << QVariantList{line(QStringLiteral("zwei"))} << 1;
}

void TestCollagixHandOff::quantityOfAnOrderFile()
{
    QFETCH(QVariantList, lines);
    QFETCH(int, quantity);
    QCOMPARE(GraphicOrderFile::orderQuantity(QVariantMap{{QStringLiteral("orders"), lines}}), quantity);
}

void TestCollagixHandOff::loadRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("state under another key") << QStringLiteral("otherKey");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("file without state") << QStringLiteral("noState");
    QTest::newRow("file that is no JSON") << QStringLiteral("garbage");
}

void TestCollagixHandOff::loadRefused()
{
    QFETCH(QString, kind);
    QVERIFY(startEditor(cushion(true, true)));
    QVERIFY(design({0}, 0));
    CanvasAppliance* before = top();
    const int stack = int(widget->currentWorkflow()->stack().size());

    const QString path = dataDir(QStringLiteral("Orders")).filePath(QStringLiteral("1700000000123.dat"));
    const QString state = QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantMap{{"Artikel", cushion(true, true)}, {"current_side", 0}}).toJson());
    QVariantMap order{{QStringLiteral("orders"), QVariantList()}, {QStringLiteral("OrderTitel"), QStringLiteral(" X")}};
    if (kind == QLatin1String("otherKey")) {
        order.insert(QStringLiteral("CA"), Crypto().encryptAES(state, QStringLiteral("0123456789abcdef0123456789abcdef"),
                                                                QStringLiteral("fedcba9876543210fedcba9876543210")));
    }
    if (kind == QLatin1String("garbage")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"CA\": ");
    } else if (kind != QLatin1String("missing")) {
        QVERIFY(JsonSerializer().saveVariant(order, path, QStringLiteral("orderitem")));
    }

    answerer->answerNext(QMessageBox::Ok);
    widget->LoadFromFile(path);

    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Loading error"));
    QCOMPARE(answerer->last().text, QStringLiteral("Artikel kann nicht geladen werden."));
    QCOMPARE(answerer->last().icon, QMessageBox::Critical);
    QCOMPARE(widget->currentWorkflow()->queuedCommands(), 0);
    QTest::qWait(50);
    QCOMPARE(top(), before);
    QCOMPARE(int(widget->currentWorkflow()->stack().size()), stack);
    QCOMPARE(top()->canvas()->contents().size(), 1);
}

void TestCollagixHandOff::sideFiles_data()
{
    // A 3:2 picture dropped on the sides listed, in turn, at the given points
    // (in cm of the side), then the side `shown` on screen at the hand-off.
    // The file of each side with a picture, in side order, must show it in
    // the area given (in cm) and be white around it.
    QTest::addColumn<QVariantMap>("product");
    QTest::addColumn<QList<int>>("sides");
    QTest::addColumn<QList<QPointF>>("drops");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<QRectF>>("pictureAreas");

    // Beside the print area the picture takes the whole width: no white at
    // all, for the side on screen and for the side rendered from its stored
    // design alike.
    QTest::newRow("Fototasse, front beside the print area")
        << photoMug() << QList<int>{0} << QList<QPointF>{{15, 4.5}} << 0 << QList<QRectF>{{0, 0, 20, 9}};
    QTest::newRow("Fototasse, both beside the print area, the back on screen")
        << photoMug() << QList<int>{0, 1} << QList<QPointF>{{15, 4.5}, {5, 4.5}} << 1
        << QList<QRectF>{{0, 0, 20, 9}, {0, 0, 20, 9}};
    QTest::newRow("Fototasse, both beside the print area, the front on screen")
        << photoMug() << QList<int>{1, 0} << QList<QPointF>{{5, 4.5}, {15, 4.5}} << 0
        << QList<QRectF>{{0, 0, 20, 9}, {0, 0, 20, 9}};
    // In the print area it fills the area, the rest of the file is white.
    QTest::newRow("Fototasse, front in the print area")
        << photoMug() << QList<int>{0} << QList<QPointF>{{5, 4.5}} << 0 << QList<QRectF>{{0.25, 0.5, 9.5, 8}};
    QTest::newRow("Fototasse, both in the print area, the front on screen")
        << photoMug() << QList<int>{1, 0} << QList<QPointF>{{15, 4.5}, {5, 4.5}} << 0
        << QList<QRectF>{{0.25, 0.5, 9.5, 8}, {10.25, 0.5, 9.5, 8}};
    // A frame of 0.5 cm on every side, wherever the picture is dropped.
    QTest::newRow("Zaubertasse") << magicMug() << QList<int>{0} << QList<QPointF>{{3, 2}} << 0
                                 << QList<QRectF>{{0.5, 0.5, 19, 8}};
    // Whole in the print area: a frame of 1 cm, more above and below.
    QTest::newRow("Mauspad") << mousePad() << QList<int>{0} << QList<QPointF>{{11.5, 9.5}} << 0
                             << QList<QRectF>{{1, 2.5, 21, 14}};
    QTest::newRow("Fotokissen, front") << photoCushion() << QList<int>{0} << QList<QPointF>{{20, 20}} << 0
                                       << QList<QRectF>{{2, 8, 36, 24}};
    QTest::newRow("Fotokissen, back, upper area, the front on screen")
        << photoCushion() << QList<int>{1} << QList<QPointF>{{20, 10}} << 0 << QList<QRectF>{{6.5, 2, 27, 18}};
}

void TestCollagixHandOff::sideFiles()
{
    QFETCH(QVariantMap, product);
    QFETCH(QList<int>, sides);
    QFETCH(QList<QPointF>, drops);
    QFETCH(int, shown);
    QFETCH(QList<QRectF>, pictureAreas);

    QTemporaryDir dir;
    const QString picture = landscapePicture(dir);
    QVERIFY(!picture.isEmpty());
    QVERIFY(startEditor(product));
    for (int i = 0; i < sides.size(); ++i) {
        QVERIFY(showSide(sides.at(i)));
        // Dragged from the thumbnail view onto the design.
        Canvas* canvas = top()->canvas();
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-kvitemdata"), encodeItemData({makeItemDataEntry(picture)}));
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(&mime);
        drop.setScenePos(drops.at(i) / 2.54 * canvas->modeInfo()->screenDpi().first);
        drop.setPossibleActions(Qt::CopyAction);
        drop.setProposedAction(Qt::CopyAction);
        QCoreApplication::sendEvent(canvas, &drop);
        QCOMPARE(canvas->contents().size(), 1);
    }
    QVERIFY(showSide(shown));
    QTRY_VERIFY(cartButton()->isEnabled());
    const QString aid = widget->currentAID();
    answerQuantity(1);
    cartButton()->click();

    const QVariantList lines =
        readOrder(dataDir(QStringLiteral("Orders")).filePath(aid + QStringLiteral(".dat"))).value("orders").toList();
    QCOMPARE(lines.size(), pictureAreas.size());
    const double pixelsPerCm = 200 / 2.54;
    for (int i = 0; i < lines.size(); ++i) {
        const QVariantMap line = lines.at(i).toMap();
        const QString side = line.value("BEZEICHNUNG").toString();
        const QImage file = QImage(dataDir(QStringLiteral("Images")).filePath(line.value("Hash").toString() + ".jpg"))
                                .convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!file.isNull(), qPrintable(side));
        const QRectF area(pictureAreas.at(i).topLeft() * pixelsPerCm, pictureAreas.at(i).size() * pixelsPerCm);
        const QPoint middle = area.center().toPoint();
        QVERIFY2(!isWhite(file, middle.x(), middle.y()), qPrintable(side));

        // Per edge of the file: the white pixels from it towards the
        // picture along the picture's middle, the white it should have,
        // and how many pixels of the edge's column or row are not white.
        struct Edge
        {
            const char* name;
            int run;
            double margin;
            int coloured;
            int length;
        };
        const int right = file.width() - 1;
        const int bottom = file.height() - 1;
        const Edge edges[] = {
            {"left", whiteRun(file, 0, middle.y(), 1, 0), area.left(), colouredOnLine(file, 0, true), file.height()},
            {"right", whiteRun(file, right, middle.y(), -1, 0), file.width() - area.right(),
             colouredOnLine(file, right, true), file.height()},
            {"top", whiteRun(file, middle.x(), 0, 0, 1), area.top(), colouredOnLine(file, 0, false), file.width()},
            {"bottom", whiteRun(file, middle.x(), bottom, 0, -1), file.height() - area.bottom(),
             colouredOnLine(file, bottom, false), file.width()},
        };
        for (const Edge& edge : edges) {
            const QString what = QStringLiteral("%1, %2 edge: %3 white pixels in from it (%4 expected), %5 of its %6 "
                                                "pixels not white")
                                     .arg(side, QLatin1String(edge.name))
                                     .arg(edge.run)
                                     .arg(qMax(0.0, edge.margin), 0, 'f', 1)
                                     .arg(edge.coloured)
                                     .arg(edge.length);
            if (edge.margin < 0.5) {
                // The picture reaches this edge: not one pixel of it is white.
                QVERIFY2(edge.coloured == edge.length, qPrintable(what));
            } else {
                // White up to the picture's area, to within a pixel of the
                // design (two of the file at the tests' screen resolution).
                QVERIFY2(edge.coloured == 0, qPrintable(what));
                QVERIFY2(qAbs(edge.run - edge.margin) < 2, qPrintable(what));
            }
        }
    }
}

KV_TEST_MAIN(TestCollagixHandOff)
#include "tst_collagix_handoff.moc"
