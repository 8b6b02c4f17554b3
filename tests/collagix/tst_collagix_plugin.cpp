// The plugin collagix loads from the program's plugin folder by its
// interface id; its root object is the one editor widget, and a second start
// of a gift product keeps the widget's workflow and serializer.
#include "BuildPaths.h"
#include "KvTest.h"

#include "GraphicInterface.h"
#include "PrintTestSupport.h"

#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QPointer>
#include <QWidget>

class TestCollagixPlugin : public QObject
{
    Q_OBJECT

private slots:
    // In the program the main window owns the editor once it holds it; here
    // the root goes while the application still runs.
    void cleanupTestCase()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/collagix"));
        delete loader.instance();
    }

    void loadsByInterfaceId()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/collagix"));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.haldrup.brisoma.kalvora.GraphicInterface"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("GraphicWidget"));

        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        QVERIFY(root->inherits("GraphicWidget"));
        QVERIFY(root->inherits("PlugGui::Container"));
        QVERIFY(!root->parent());
        GraphicInterface* editor = qobject_cast<GraphicInterface*>(root);
        QVERIFY(editor);
        QCOMPARE(root->qt_metacast(GraphicInterface_iid), static_cast<void*>(editor));
        QCOMPARE(editor->getObject(), root);
        QCOMPARE(editor->GetWidget(), qobject_cast<QWidget*>(root));

        // Every later request gives the same object.
        QPluginLoader again(kvbuild::pluginDir() + QStringLiteral("/collagix"));
        QCOMPARE(again.instance(), root);

        // What the main program connects by signature.
        const QMetaObject* mo = root->metaObject();
        QVERIFY(mo->indexOfSignal("OpenCartSignal(bool,QString,QString)") >= 0);
        QVERIFY(mo->indexOfSlot("GetSelection(QMimeData*)") >= 0);
    }

    // The main window's first start runs initialize and reinitialize, every
    // later start reinitialize alone: the widget keeps its workflow and
    // serializer and takes the new product's data.
    void secondStartKeepsWorkflow()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/collagix"));
        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        GraphicInterface* editor = qobject_cast<GraphicInterface*>(root);
        QVERIFY(editor);

        FakePreis preis;
        ArtikelStruct mug = makeArticle(QStringLiteral("T01"), QStringLiteral("Fototasse"), 200, 90,
                                        QStringLiteral("0600"), QStringLiteral("Fotogeschenke"), 12.9,
                                        QStringLiteral("GIFT"));
        mug.BeschnittBreite = 2;
        mug.BeschnittLaenge = 2;
        ArtikelStruct pad = makeArticle(QStringLiteral("M01"), QStringLiteral("Mauspad"), 230, 190,
                                        QStringLiteral("0600"), QStringLiteral("Fotogeschenke"), 9.9,
                                        QStringLiteral("GIFT"));
        preis.articles = {mug, pad};
        const auto product = [](const char* nr, const char* info) {
            QVariantMap map{{"ARTIKELNUMMER", nr},
                            {"BEZEICHNUNG", nr},
                            {"SIDES", QVariantList{QVariantMap{{"BEZEICHNUNG", "Vorne"}, {"w", 4.0}, {"h", 3.0},
                                                               {"dpi", 100.0}}}}};
            if (info)
                map.insert(QStringLiteral("INFOTEXT"), QString::fromLatin1(info));
            return map;
        };

        editor->initialize(nullptr, &preis, QStringLiteral("GIFT"), product("T01", "Henkel links"));
        editor->reinitialize(nullptr, &preis, QStringLiteral("GIFT"), product("T01", "Henkel links"), QString());
        const QObject* workflow = root->property("workflowObject").value<QObject*>();
        QVERIFY(workflow);
        const quintptr serializer = root->property("serializerAddress").value<quintptr>();
        QVERIFY(serializer != 0);
        auto* info = root->findChild<QLabel*>(QStringLiteral("lbInfoText"));
        auto* price = root->findChild<QLabel*>(QStringLiteral("lbPreis"));
        auto* trimFrame = root->findChild<QWidget*>(QStringLiteral("InfoFrameUnten"));
        QVERIFY(info && price && trimFrame);
        QCOMPARE(info->text(), QStringLiteral("Henkel links"));
        QCOMPARE(price->text(), QStringLiteral("Preis: 12,90 €"));
        QVERIFY(!trimFrame->isHidden());

        editor->reinitialize(nullptr, &preis, QStringLiteral("GIFT2"), product("M01", nullptr), QString());
        QCOMPARE(root->property("workflowObject").value<QObject*>(), workflow);
        QCOMPARE(root->property("serializerAddress").value<quintptr>(), serializer);
        QCOMPARE(price->text(), QStringLiteral("Preis: 9,90 €"));
        QVERIFY(trimFrame->isHidden());
        QVERIFY(root->findChild<QWidget*>(QStringLiteral("InfoFrameOben"))->isHidden());
        QCOMPARE(root->property("warengruppe").toString(), QStringLiteral("GIFT2"));
    }

    // Only a destroyed root is replaced, by a new, not yet set-up widget.
    void destroyedRootIsReplaced()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/collagix"));
        QPointer<QObject> root = loader.instance();
        QVERIFY(root);
        QVERIFY(root->property("workflowObject").value<QObject*>());
        delete root.data();
        QVERIFY(!root);
        QObject* fresh = loader.instance();
        QVERIFY(fresh);
        QVERIFY(fresh->inherits("GraphicWidget"));
        QVERIFY(!fresh->property("workflowObject").value<QObject*>());
    }
};

KV_TEST_MAIN(TestCollagixPlugin)
#include "tst_collagix_plugin.moc"
