// The editor's frame: what the constructor prepares, the article data that
// initialize and reinitialize show, the container operations through which
// the canvas appliance publishes itself, the pictures of the thumbnail view
// and closing.
#include "KvTest.h"

#include "CollagixTestSupport.h"
#include "SettingsAccess.h"

#include "AbstractContent.h"
#include "App.h"
#include "BreadCrumbBar.h"
#include "Canvas.h"
#include "Fixtures.h"
#include "KalvoraConfig.h"
#include "ModalAnswerer.h"
#include "PictureHash.h"
#include "RenderOpts.h"
#include "SceneView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

#include <memory>

using namespace collagixtest;

namespace {

// A fresh QDir is built from the path on each call, so a test may delete the folder and ask again.
// The location depends on the application's name and organization, which have to be the same for
// the widget and for this lookup.
QDir dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// Searches the whole tree below the widget, not just its direct children, and gives null when no
// object has both this name and this type. Most callers dereference the result at once, so
// renaming an element of the form shows up here as a crash rather than as a failed comparison.
template<typename T>
T* child(QWidget* widget, const char* name)
{
    return widget->findChild<T*>(QString::fromLatin1(name));
}

// Gives the widgets in layout order. A spacer or a nested layout would appear as a null entry, so
// comparing the list with an expected one also proves that nothing else sits in the layout.
QList<QWidget*> layoutWidgets(QLayout* layout)
{
    QList<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i)
        widgets << layout->itemAt(i)->widget();
    return widgets;
}

} // namespace

// Each test builds its own editor or bare widget, so what can pass from one test to the next is
// process-wide: the settings, the data folder and statics such as RenderOpts::hiColor and
// App::workflow. A test with a partner ending in _data runs once for each of its rows.
class TestCollagixWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so an "Auftrag/AID" marker left by one of them
    // cannot change how the next one picks its order id.
    void init()
    {
        kvsettings::Settings().clear();
    }

    void constructorPreparesRun()
    {
        // Green is deliberately not the expected colour: the later comparison with opaque red can
        // hold only if building the widget sets the value.
        RenderOpts::hiColor = Qt::green;
        // The folder has to go before the widget is built, otherwise folders left from an earlier
        // run would satisfy the checks below.
        dataFolder().removeRecursively();
        GraphicWidget widget;
        for (const char* name : {"Orders", "tmp", "MediumThumbnails", "Images"})
            QVERIFY2(dataFolder().exists(QString::fromLatin1(name)), name);
        QCOMPARE(widget.ordersFolder().absolutePath(), dataFolder().absoluteFilePath(QStringLiteral("Orders")));
        QCOMPARE(widget.picturesFolder().absolutePath(), dataFolder().absoluteFilePath(QStringLiteral("Images")));
        QCOMPARE(widget.thumbnailsFolder().absolutePath(),
                 dataFolder().absoluteFilePath(QStringLiteral("MediumThumbnails")));
        QCOMPARE(widget.orderFilePath(QStringLiteral("17")), widget.ordersFolder().filePath(QStringLiteral("17.dat")));
        QCOMPARE(RenderOpts::hiColor, QColor(255, 0, 0, 255));
        QVERIFY(widget.styleSheet().contains(QStringLiteral("#WarenkorbButton")));
        // A new order id: seconds since the epoch and three more digits.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{11,}$")).match(widget.currentAID()).hasMatch());
        QVERIFY(widget.currentOrderTitel().isEmpty());
    }

    // The info text is a QVariant so that a row can tell a missing entry from an empty one. The
    // invalid variant leaves INFOTEXT out of the article and hides the upper frame; an empty
    // string is inserted and the frame is shown, with an empty label.
    void articleData_data()
    {
        QTest::addColumn<QVariant>("infoText");
        QTest::addColumn<double>("trimW");
        QTest::addColumn<double>("trimL");
        QTest::addColumn<bool>("infoShown");
        QTest::addColumn<bool>("trimShown");
        QTest::addColumn<QString>("notice");
        const QString equal2 = QStringLiteral("Produktionsbedingt kann ein Randbeschnitt von bis zu 2 mm pro Seite entstehen.");
        // Trims are cut to whole millimetres before they are compared: 2.9 and 2.2 both become 2,
        // so the notice with a single number is expected, not the one that names width and length
        // separately.
        QTest::newRow("no info text, trims truncate to equal")
            << QVariant() << 2.9 << 2.2 << false << true << equal2;
        QTest::newRow("empty info text, different trims")
            << QVariant(QString()) << 3.0 << 2.0 << true << true
            << QStringLiteral("Produktionsbedingt kann ein Randbeschnitt von bis zu 3 mm pro Seite in der Breite und "
                              "2 mm pro Seite in der Länge entstehen.");
        QTest::newRow("info text, no trim") << QVariant(QStringLiteral("Henkel zeigt nach links")) << 0.0 << 0.0
                                             << true << false << QString();
        // 0.6 and 0.9 both truncate to 0, which counts as no trim, so the lower frame stays
        // hidden. Rounding instead would give 1 and show it.
        QTest::newRow("trim below one millimetre") << QVariant() << 0.6 << 0.9 << false << false << QString();
    }

    void articleData()
    {
        QFETCH(QVariant, infoText);
        QFETCH(double, trimW);
        QFETCH(double, trimL);
        QFETCH(bool, infoShown);
        QFETCH(bool, trimShown);
        QFETCH(QString, notice);
        GiftEditor editor;
        // The two kinds of data take different routes: the trims go in with the price list, the
        // info text with the article map passed to the start.
        fillGiftPrices(editor.preis, 12.9, 2.0, trimW, trimL);
        QVariantMap artikel = giftArtikel();
        if (infoText.isValid())
            artikel.insert(QStringLiteral("INFOTEXT"), infoText);

        // The form's own texts stay where the article has none.
        auto check = [&](GraphicWidget* widget) {
            auto* upper = child<QFrame>(widget, "InfoFrameOben");
            auto* lower = child<QFrame>(widget, "InfoFrameUnten");
            QVERIFY(upper && lower);
            QCOMPARE(!upper->isHidden(), infoShown);
            if (infoShown)
                QCOMPARE(child<QLabel>(widget, "lbInfoText")->text(), infoText.toString());
            QCOMPARE(!lower->isHidden(), trimShown);
            if (trimShown)
                QCOMPARE(child<QLabel>(widget, "lbVerschnitt")->text(), notice);
            QCOMPARE(widget->currentArtikel().value(QStringLiteral("KURZBEZEICHNUNG")).toString(),
                     QStringLiteral("Tasse"));
        };
        editor.initialize(artikel);
        check(editor.widget.get());
        QCOMPARE(editor.widget->currentWorkflow()->GetArtikel().value(QStringLiteral("KURZBEZEICHNUNG")).toString(),
                 QStringLiteral("Tasse"));

        // A second start with the opposite data turns everything over.
        FakePreis other;
        // Filled without trim arguments, this list stands for a product without trim, so the lower
        // frame has to disappear even where the row's own data showed it.
        fillGiftPrices(other);
        QVariantMap plain = giftArtikel();
        plain.insert(QStringLiteral("INFOTEXT"), QStringLiteral("anders"));
        editor.widget->reinitialize(nullptr, &other, QStringLiteral("GIFT"), plain, QString());
        QVERIFY(!child<QFrame>(editor.widget.get(), "InfoFrameOben")->isHidden());
        QCOMPARE(child<QLabel>(editor.widget.get(), "lbInfoText")->text(), QStringLiteral("anders"));
        QVERIFY(child<QFrame>(editor.widget.get(), "InfoFrameUnten")->isHidden());
        // Going back to the row's data covers the other direction: a row without info text has to
        // hide the frame that "anders" has just opened, and a row with trims has to bring its
        // notice back.
        editor.widget->reinitialize(nullptr, &editor.preis, QStringLiteral("GIFT"), artikel, QString());
        check(editor.widget.get());
        QVERIFY(editor.settle());
    }

    // An article number the price list does not know gives its empty record.
    void unknownArticle()
    {
        GiftEditor editor;
        // Has to happen before initialize, so that the lookup of the article number finds nothing.
        editor.preis.articles.clear();
        editor.initialize();
        // The key is checked apart from its value because a missing key would also read as an
        // empty string. The record's fields have to be there, just without content.
        QVERIFY(editor.widget->currentArtikel().contains(QStringLiteral("KURZBEZEICHNUNG")));
        QVERIFY(editor.widget->currentArtikel().value(QStringLiteral("KURZBEZEICHNUNG")).toString().isEmpty());
        QCOMPARE(child<QLabel>(editor.widget.get(), "lbPreis")->text(), QStringLiteral("Preis: 0,00 €"));
    }

    void initializeSetsUpFrame()
    {
        GiftEditor editor;
        editor.initialize();
        GraphicWidget* widget = editor.widget.get();
        QCOMPARE(child<QWidget>(widget, "topBar")->height(), 80);
        QCOMPARE(child<QWidget>(widget, "topBar")->minimumHeight(), 80);
        QVERIFY(child<QWidget>(widget, "topBar")->styleSheet().startsWith(
            QStringLiteral("#topBar {\n    background-color: qlineargradient(")));
        QVERIFY(child<QWidget>(widget, "topBar")->styleSheet().contains(
            QStringLiteral("stop:0.191 rgba(202, 202, 202, 255)")));
        auto* bar = child<QWidget>(widget, "applianceNavBar");
        QVERIFY(bar);
        // The navigation bar lies on the scene view itself, not in the top bar's layout.
        QCOMPARE(bar->parentWidget(), child<QWidget>(widget, "sceneView"));
        QVERIFY(!qobject_cast<BreadCrumbBar*>(bar)->clickableLeaves());
        // The casts bring both sides to one pointer type, which QCOMPARE needs. They also adjust
        // the address where a class has several bases, so the same object compares equal.
        QCOMPARE(static_cast<QWidget*>(editor.widget->currentWorkflow()->breadCrumbBar()), bar);
        QCOMPARE(editor.widget->currentWorkflow()->container(), static_cast<PlugGui::Container*>(widget));
        QCOMPARE(App::workflow, static_cast<QObject*>(editor.widget->currentWorkflow()));
        QVERIFY(editor.widget->currentSerializer());
        QVERIFY(!child<QPushButton>(widget, "WarenkorbButton")->isEnabled());
        QCOMPARE(editor.widget->currentWarengruppe(), QStringLiteral("GIFT"));
        // initialize starts no canvas.
        QTest::qWait(20);
        QVERIFY(editor.widget->currentWorkflow()->stack().isEmpty());
    }

    // A new design: the canvas of side 0 comes up on the widget with its
    // title, scene and top bar; the cart button waits for content.
    void newDesignShowsCanvas()
    {
        GiftEditor editor;
        // Read before the start, because starting a new design draws another id; the comparison
        // further down needs the one the constructor drew.
        const QString firstId = editor.widget->currentAID();
        // A marker that names no order id is no transfer: it goes.
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("kein Auftrag"));
        QVERIFY(editor.start());
        GraphicWidget* widget = editor.widget.get();
        CanvasAppliance* appliance = editor.appliance();
        QVERIFY(appliance);
        QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
        QVERIFY(editor.widget->currentAID() != firstId);
        QCOMPARE(child<QStackedWidget>(widget, "stackedWidget")->currentIndex(), 0);
        auto* view = child<SceneView>(widget, "sceneView");
        QVERIFY(view->scene());
        QCOMPARE(view->scene(), static_cast<AbstractScene*>(appliance->canvas()));
        QVERIFY(widget->windowTitle().endsWith(QStringLiteral(" - KalvoraV5 " KV_APP_VERSION)));
        // Which side a tool goes to is decided by the tool, so just the sum is checked: at least
        // one must have arrived.
        QVERIFY(child<QHBoxLayout>(widget, "LeftBarLayout")->count() + child<QHBoxLayout>(widget, "RightBarLayout")->count() > 0);
        QVERIFY(!child<QPushButton>(widget, "WarenkorbButton")->isEnabled());
        QCOMPARE(editor.widget->currentWorkflow()->currentSide(), 0);

        // Content on the canvas lets the appliance enable the cart button.
        appliance->canvas()->addTextContent();
        // Polled with the event loop running, since the button need not be enabled by the time
        // addTextContent returns.
        QTRY_VERIFY(child<QPushButton>(widget, "WarenkorbButton")->isEnabled());

        // The other side comes up on the same widget, and with content on
        // both sides the price counts the surcharge.
        QVERIFY(editor.showSide(1));
        // The appliance is fetched again after the change of side. The pointer taken above belongs
        // to side 0 and must not be used for side 1.
        QCOMPARE(view->scene(), static_cast<AbstractScene*>(editor.appliance()->canvas()));
        editor.appliance()->canvas()->addTextContent();
        QTRY_COMPARE(child<QLabel>(widget, "lbPreis")->text(), QStringLiteral("Preis: 14,90 €"));
    }

    // Reopening an order keeps its id (the order file itself is read by
    // LoadFromFile); the next new design draws a fresh id.
    void reopenKeepsOrderId()
    {
        GiftEditor editor;
        QVERIFY(editor.start());
        kvtest::ModalAnswerer answerer;
        // Set up before the reopening, so that a message box raised by it is answered with OK
        // instead of blocking the test. The answerer stays in scope through the wait and the
        // restart below.
        answerer.answerAll(QStringLiteral("OK"));
        // The marker names the same order that is reopened and consists of digits alone, unlike
        // the text in newDesignShowsCanvas, which is removed at the start.
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123"));
        editor.widget->reinitialize(nullptr, &editor.preis, QStringLiteral("GIFT"), giftArtikel(),
                                    QStringLiteral("1700000000123"));
        QCOMPARE(editor.widget->currentAID(), QStringLiteral("1700000000123"));
        // The marker of an unsettled transfer stays for the cart.
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1700000000123"));
        QCOMPARE(child<QStackedWidget>(editor.widget.get(), "stackedWidget")->currentIndex(), 0);
        QVERIFY(!child<QPushButton>(editor.widget.get(), "WarenkorbButton")->isEnabled());
        // Gives work posted by the reopening time to run before the next design begins.
        QTest::qWait(50);

        QVERIFY(editor.restart());
        QVERIFY(editor.widget->currentAID() != QStringLiteral("1700000000123"));
        QVERIFY(editor.widget->currentOrderTitel().isEmpty());
    }

    // The version is spelled out in these rows, while newDesignShowsCanvas takes it from
    // KV_APP_VERSION, so a new version number means editing them. An empty title selects a
    // different form with 'RETRO' and no leading dash.
    void title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << "Tasse" << "Tasse - KalvoraV5 5.2.21";
        QTest::newRow("no title") << "" << "KalvoraV5 'RETRO' 5.2.21";
    }

    void title()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // A bare widget is enough: setting the title needs neither initialize nor a workflow.
        GraphicWidget widget;
        widget.applianceSetTitle(title);
        QCOMPARE(widget.windowTitle(), expected);
    }

    void topBarPublishedTwice()
    {
        GiftEditor editor;
        editor.initialize();
        GraphicWidget* widget = editor.widget.get();
        // The dynamic property "@rechteSeite" decides the side. Without it a tool goes to the left
        // layout; set to true, it goes to the right one.
        auto makeTool = [](bool right) {
            auto* tool = new QWidget;
            if (right)
                tool->setProperty("@rechteSeite", true);
            return tool;
        };
        // Declared after the editor, these pointers are destroyed before it. A widget deleted
        // first takes itself off its parent, so the editor does not delete a tool a second time.
        std::unique_ptr<QWidget> a(makeTool(false)), b(makeTool(true)), c(makeTool(false)), d(makeTool(true)),
            e(makeTool(false));
        // The tools' isVisible can be true only while all their ancestors are shown, so the window
        // has to be up before the first set is published.
        widget->show();
        widget->applianceSetTopbar({a.get(), b.get()});
        QCOMPARE(layoutWidgets(child<QHBoxLayout>(widget, "LeftBarLayout")), QList<QWidget*>{a.get()});
        QCOMPARE(layoutWidgets(child<QHBoxLayout>(widget, "RightBarLayout")), QList<QWidget*>{b.get()});
        QVERIFY(a->isVisible() && b->isVisible());

        widget->applianceSetTopbar({c.get(), d.get(), e.get()});
        // With three tools the left layout keeps the published order, c then e, although d stood
        // between them. The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(layoutWidgets(child<QHBoxLayout>(widget, "LeftBarLayout")), (QList<QWidget*>{c.get(), e.get()}));
        QCOMPARE(layoutWidgets(child<QHBoxLayout>(widget, "RightBarLayout")), QList<QWidget*>{d.get()});
        // The first set is hidden, not deleted (the unique pointers still own it).
        QVERIFY(a->isHidden() && b->isHidden());
        for (QWidget* tool : {c.get(), d.get(), e.get()}) {
            QVERIFY(tool->isVisible());
            // Equal minimum and maximum pin each tool to 80 pixels, the height of the top bar.
            QCOMPARE(tool->minimumHeight(), 80);
            QCOMPARE(tool->maximumHeight(), 80);
        }

        // An empty list is a valid set: it clears both layouts and hides the tools of the previous
        // one.
        widget->applianceSetTopbar({});
        QCOMPARE(child<QHBoxLayout>(widget, "LeftBarLayout")->count(), 0);
        QCOMPARE(child<QHBoxLayout>(widget, "RightBarLayout")->count(), 0);
        QVERIFY(c->isHidden() && d->isHidden() && e->isHidden());
    }

    // The boxes of the top bar show their controls whole: the save and load
    // buttons of "Datei" with their labels, within the bar's 80 pixels.
    void topBarControlsFit()
    {
        GiftEditor editor;
        QVERIFY(editor.start());
        editor.widget->show();
        // Sizes and positions are final only once the window is really shown and laid out, so
        // measuring has to wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(editor.widget.get()));
        CanvasAppliance* appliance = editor.appliance();
        QVERIFY(appliance);
        QWidget* bar = child<QWidget>(editor.widget.get(), "topBar");
        QWidget* box = appliance->form().fileBox;
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->height(), 80);
        const QRect barRect = bar->rect();
        for (QToolButton* button : {appliance->form().saveButton, appliance->form().loadButton}) {
            QVERIFY(button->isVisible());
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            // A button's own geometry is relative to its direct parent. Mapping its corner to the
            // bar gives a rectangle that can be compared with the bar, however deeply the button
            // is nested.
            const QRect onBar(button->mapTo(bar, QPoint(0, 0)), button->size());
            QVERIFY2(barRect.contains(onBar), qPrintable(button->objectName()));
            // Lying inside the bar is not enough, because a squeezed button would pass that check
            // with its label cut off. Its height and width therefore have to reach the size hint
            // as well; the message reports actual and wanted height.
            QVERIFY2(button->height() >= button->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(button->objectName()).arg(button->height())
                                    .arg(button->sizeHint().height())));
            QVERIFY(button->width() >= button->sizeHint().width());
        }
    }

    void centralWidgetUnsupported()
    {
        GiftEditor editor;
        editor.initialize();
        QWidget central;
        // Has to be registered before the call. It also makes the warning compulsory: the test
        // fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "MainWindow::applianceSetCentralwidget: unsupported");
        editor.widget->applianceSetCentralwidget(&central);
        QVERIFY(!central.parent());
        QVERIFY(editor.widget->findChildren<QWidget*>().indexOf(&central) < 0);
        // Null is no widget and no misuse.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("applianceSetCentralwidget")));
        editor.widget->applianceSetCentralwidget(nullptr);
        // The sidebar call is given a real widget and has to leave it without a parent too, but
        // without that warning.
        editor.widget->applianceSetSidebar(&central);
        QVERIFY(!central.parent());
    }

    // Pictures of the thumbnail view land on the canvas; before any canvas
    // is shown they have nowhere to go and are dropped.
    void selectionReachesCanvas()
    {
        kvtest::FixtureDir fixtures;
        const QString picture = fixtures.jpeg(QStringLiteral("bild.jpg"), QSize(120, 80));
        QVERIFY(!picture.isEmpty());
        // The test keeps ownership of the data and passes the same object to GetSelection four
        // times, so the slot must neither delete nor keep it.
        std::unique_ptr<QMimeData> mime(createItemMimeData({makeItemDataEntry(picture)}));

        GiftEditor editor;
        // Comes before initialize, when there is no workflow yet; the second call below comes when
        // there is one but no canvas. Neither may fail.
        editor.widget->GetSelection(mime.get());
        editor.initialize();
        editor.widget->GetSelection(mime.get());
        QVERIFY(editor.restart());
        // Shows that the two early selections were dropped, not stored and delivered once a canvas
        // appeared.
        QVERIFY(editor.appliance()->canvas()->contents().isEmpty());

        editor.widget->GetSelection(mime.get());
        // The count has to be exactly 1, the picture of this last call. It is polled because the
        // content may arrive after the slot has returned.
        QTRY_COMPARE(editor.appliance()->canvas()->contents().size(), 1);
        QVERIFY(editor.appliance()->canvas()->contents().first()->inherits("PictureContent"));
    }

    void closeAsksWorkflow_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("quit") << "Quit" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }

    // The workflow's stack follows the answer: "Quit" accepts the event and empties it, "Cancel"
    // ignores the event and leaves the canvas in place.
    void closeAsksWorkflow()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        GiftEditor editor;
        QVERIFY(editor.start());
        kvtest::ModalAnswerer answerer;
        // Queued before the event is sent, because the question is asked while sendEvent is still
        // running and the test could not answer it afterwards.
        answerer.answerNext(answer);
        QCloseEvent event;
        // Sent directly instead of through close(), so the handler has finished on return and the
        // accepted flag can be read from the event.
        QApplication::sendEvent(editor.widget.get(), &event);
        QCOMPARE(answerer.count(), 1);
        QVERIFY(answerer.last().text.contains(QStringLiteral("Are you sure you want to quit?")));
        QCOMPARE(event.isAccepted(), accepted);
        QCOMPARE(editor.widget->currentWorkflow()->stack().isEmpty(), accepted);
    }

    void renderingSlowTakenOnce()
    {
        GiftEditor editor;
        editor.initialize();
        auto* view = child<SceneView>(editor.widget.get(), "sceneView");
        // Emits the signal by name through the meta-object. With a direct connection the slot has
        // run by the time this returns.
        QVERIFY(QMetaObject::invokeMethod(view, "heavyRepaint"));
        // The slot has dropped its own connection: there is nothing left to cut.
        QVERIFY(!QObject::disconnect(view, &SceneView::heavyRepaint, editor.widget.get(),
                                     &GraphicWidget::slotRenderingSlow));
        // The zoom connections stay.
        QVERIFY(QObject::disconnect(view, &SceneView::ZoomSliderChange, editor.widget.get(),
                                    &GraphicWidget::ZoomSliderChange));
    }
};

KV_TEST_MAIN(TestCollagixWidget)
#include "tst_collagix_widget.moc"
