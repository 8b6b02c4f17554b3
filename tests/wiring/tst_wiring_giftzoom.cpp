// The gifts of the shipped sample content, opened from their article tiles
// in a main window of a usual size and of its smallest size: the graphic
// editor shows each side's design area whole and large enough to work on,
// and the zoom slider's range holds its value.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "WiringWindow.h"

#include "GraphicInterface.h"
#include "ProductTemplates.h"

#include "ArtikelForm.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QSlider>
#include <QStandardPaths>

#include <memory>

namespace {

QString appData(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

// The tile of article nr, not one of the earlier tiles.
ArtikelForm* tileOf(QWidget* window, const QString& nr, const QList<QPointer<ArtikelForm>>& earlier)
{
    for (auto* form : window->findChildren<ArtikelForm*>()) {
        if (earlier.contains(form))
            continue;
        if (form->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString() == nr)
            return form;
    }
    return nullptr;
}

QString describe(const QRect& canvas, const QRect& viewport, const QSlider* slider)
{
    return QStringLiteral("canvas %1,%2 %3x%4 in viewport %5x%6, zoom %7 in %8..%9")
        .arg(canvas.x())
        .arg(canvas.y())
        .arg(canvas.width())
        .arg(canvas.height())
        .arg(viewport.width())
        .arg(viewport.height())
        .arg(slider->value())
        .arg(slider->minimum())
        .arg(slider->maximum());
}

} // namespace

class TestWiringGiftZoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sampleGiftOpensAtWorkingSize_data();
    void sampleGiftOpensAtWorkingSize();

private:
    // One window for all gifts, as a customer goes from one to the next.
    std::unique_ptr<WiringWindow> window;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestWiringGiftZoom::initTestCase()
{
    QVERIFY2(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/collagix.so")), "collagix");
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QDir(appData(QString())).removeRecursively();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);

    answerer = std::make_unique<kvtest::ModalAnswerer>();
    // The window's start unpacks the seed content built from the samples.
    window = WiringWindow::shown(QSize(1580, 980));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestWiringGiftZoom::cleanupTestCase()
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    answerer.reset();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    MainWindow::setProgramDirOverride(QString());
}

void TestWiringGiftZoom::sampleGiftOpensAtWorkingSize_data()
{
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QSize>("windowSize");
    // One after the other in the same window; no two neighbours share an
    // article, so that the detail page of each row is its own.
    const QSize usual(1580, 980);
    const QSize smallest(900, 600); // the main window's minimum size
    QTest::newRow("mug, white") << "T01" << "T01WEISS" << usual;
    QTest::newRow("cushion") << "K01" << QString() << usual;
    QTest::newRow("mouse pad") << "M01" << QString() << usual;
    QTest::newRow("magic mug") << "T02" << QString() << usual;
    QTest::newRow("mouse pad, smallest window") << "M01" << QString() << smallest;
    QTest::newRow("cushion, smallest window") << "K01" << QString() << smallest;
    QTest::newRow("mug, white, smallest window") << "T01" << "T01WEISS" << smallest;
    QTest::newRow("magic mug, smallest window") << "T02" << QString() << smallest;
}

void TestWiringGiftZoom::sampleGiftOpensAtWorkingSize()
{
    QFETCH(QString, nr);
    QFETCH(QString, option);
    QFETCH(QSize, windowSize);

    QVERIFY(window);
    window->resize(windowSize);
    QTRY_COMPARE(window->size(), windowSize);
    // The design area of the gift before, if any.
    QPointer<QGraphicsScene> before;
    if (window->graphic()) {
        if (auto* view = window->graphic()->getObject()->findChild<QGraphicsView*>(QStringLiteral("sceneView")))
            before = view->scene();
    }
    QList<QPointer<ArtikelForm>> earlier;
    for (auto* form : window->findChildren<ArtikelForm*>())
        earlier << form;
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("GESCHENKE"), QStringLiteral("Fotogeschenke"));
    ArtikelForm* tile = nullptr;
    QTRY_VERIFY2((tile = tileOf(window.get(), nr, earlier)), qPrintable(nr));
    QTest::mouseClick(tile, Qt::LeftButton);
    // The detail page shows the article.
    QTRY_COMPARE(window->auswaehlen()->property("ArtikelMap").toMap().value(QStringLiteral("ARTIKELNUMMER")).toString(),
                 nr);
    if (!option.isEmpty()) {
        // The chooser offers a blank entry and the article's options.
        const int options =
            ProductTemplates::load(nr).value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("ITEMS")).toMap().size();
        QTRY_COMPARE(window->option1()->count(), options + 1);
        // A gift's option costs nothing beside the gift (its line carries no
        // surcharge article): no entry offers one.
        for (int i = 0; i < window->option1()->count(); ++i)
            QVERIFY2(!window->option1()->itemText(i).contains(QLatin1String(" €")),
                     qPrintable(window->option1()->itemText(i)));
        const int index = window->option1()->findData(option);
        QVERIFY2(index >= 0, qPrintable(option));
        window->option1()->setCurrentIndex(index);
    }
    window->auswaehlen()->click();

    QVERIFY(window->graphic());
    QVERIFY2(window->page() == 2, qPrintable(answerer->last().title + QLatin1Char('/') + answerer->last().text));
    QObject* editor = window->graphic()->getObject();
    QVERIFY(editor);
    auto* view = editor->findChild<QGraphicsView*>(QStringLiteral("sceneView"));
    auto* slider = editor->findChild<QSlider*>(QStringLiteral("horizontalSlider"));
    QVERIFY(view && slider);
    QTRY_VERIFY(view->scene() && view->scene() != before.data());

    // Every side of the gift, each as the side switch of the editor shows it.
    const QVariantList sideMaps = ProductTemplates::load(nr).value(QStringLiteral("SIDES")).toList();
    const int sides = sideMaps.size();
    QVERIFY(sides >= 1);
    for (int side = 0; side < sides; ++side) {
        if (side > 0) {
            auto* sideSwitch = editor->findChild<QComboBox*>(QStringLiteral("cbSide"));
            QVERIFY(sideSwitch);
            QCOMPARE(sideSwitch->count(), sides);
            sideSwitch->setCurrentIndex(side);
        }
        const auto canvasRect = [&] {
            return view->scene() ? view->mapFromScene(view->scene()->sceneRect()).boundingRect() : QRect();
        };
        // Large enough to design on: more than a third of the view's width
        // or of its height, and wholly in view, not cut by the edges (the
        // viewport as it is once the layout has settled: scroll bars of a
        // zoom before take part of it while they show).
        const auto workable = [&] {
            const QRect canvas = canvasRect();
            const QRect viewport = view->viewport()->rect();
            const bool large = canvas.width() * 3 > viewport.width() || canvas.height() * 3 > viewport.height();
            return large && viewport.adjusted(-2, -2, 2, 2).contains(canvas);
        };
        QTRY_VERIFY2(workable(), qPrintable(QStringLiteral("side %1: ").arg(side)
                                            + describe(canvasRect(), view->viewport()->rect(), slider)));
        const QRect viewport = view->viewport()->rect();
        // The area is the side's: its proportions are those of the side.
        const QRectF area = view->scene()->sceneRect();
        const QVariantMap sideMap = sideMaps.at(side).toMap();
        QVERIFY(area.height() > 0);
        QVERIFY2(qAbs(area.width() / area.height()
                      - sideMap.value(QStringLiteral("w")).toDouble() / sideMap.value(QStringLiteral("h")).toDouble())
                     < 0.02,
                 qPrintable(QStringLiteral("area %1x%2").arg(area.width()).arg(area.height())));
        // The product's pictures lie on the design area, not shrunk into a
        // corner of it.
        int pictures = 0;
        for (QGraphicsItem* item : view->scene()->items()) {
            auto* picture = qgraphicsitem_cast<QGraphicsPixmapItem*>(item);
            if (!picture || picture->pixmap().isNull() || picture->parentItem())
                continue;
            ++pictures;
            const QRectF bounds = picture->sceneBoundingRect();
            QVERIFY2(qAbs(bounds.width() - area.width()) <= 2 && qAbs(bounds.height() - area.height()) <= 2,
                     qPrintable(QStringLiteral("picture %1x%2 on area %3x%4")
                                    .arg(bounds.width())
                                    .arg(bounds.height())
                                    .arg(area.width())
                                    .arg(area.height())));
        }
        QVERIFY(pictures >= 1);
        QVERIFY(slider->minimum() < slider->maximum());
        QVERIFY(slider->minimum() <= slider->value() && slider->value() <= slider->maximum());
        // The view scale is the slider's value in percent.
        QVERIFY(qAbs(view->transform().m11() * 100 - slider->value()) <= 2.0);
        // Zooming in from there makes the area larger still, and the zoom
        // stays when the scroll bars come.
        const int startWidth = canvasRect().width();
        const int start = slider->value();
        slider->setValue(slider->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(slider->value(), slider->maximum());
        QVERIFY2(canvasRect().width() > startWidth, qPrintable(describe(canvasRect(), viewport, slider)));
        slider->setValue(start);
    }
    // No message on the way.
    QVERIFY2(answerer->records().isEmpty(), qPrintable(answerer->last().title + QLatin1Char('/') + answerer->last().text));
}

KV_TEST_MAIN(TestWiringGiftZoom)
#include "tst_wiring_giftzoom.moc"
