// The plugin albumix loads from the program's plugin folder and its root
// object is the one photo-book page.
#include "BuildPaths.h"
#include "KvTest.h"

#include "BuchInterface.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QWidget>

class TestPhotoBookPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadsByInterfaceId()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/albumix"));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.haldrup.brisoma.kalvora.BuchInterface"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("BuchWidget"));

        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        QVERIFY(root->inherits("BuchWidget"));
        QVERIFY(!root->parent());
        BuchInterface* book = qobject_cast<BuchInterface*>(root);
        QVERIFY(book);
        QCOMPARE(root->qt_metacast("BuchWidget"), static_cast<void*>(root));
        QCOMPARE(root->qt_metacast("BuchInterface"), static_cast<void*>(book));
        QCOMPARE(root->qt_metacast(BuchInterface_iid), static_cast<void*>(book));
        QCOMPARE(book->getObject(), root);
        QCOMPARE(book->GetWidget(), qobject_cast<QWidget*>(root));

        // Every later request gives the same object.
        QPluginLoader again(kvbuild::pluginDir() + QStringLiteral("/albumix"));
        QCOMPARE(again.instance(), root);

        // What the main program connects by signature.
        const QMetaObject* mo = root->metaObject();
        for (const char* signature : {"OpenCartSignal(bool,QString,QString)", "AddOrderItemSignal(QString)",
                                      "RemoveOrderItemSignal(QString)", "SendDebugLog(QString,QString)"})
            QVERIFY2(mo->indexOfSignal(signature) >= 0, signature);
        for (const char* signature : {"SafeToFile(QString)", "LoadFromFile(QString)", "GetSelection(QMimeData*)",
                                      "LoadArtikelinfo(QVariantMap)", "DeleteAll()", "CancelThumbThread()"})
            QVERIFY2(mo->indexOfSlot(signature) >= 0, signature);

        // The two slots that only pass their argument on.
        QSignalSpy added(root, SIGNAL(AddOrderItemSignal(QString)));
        QSignalSpy removed(root, SIGNAL(RemoveOrderItemSignal(QString)));
        QVERIFY(QMetaObject::invokeMethod(root, "AddOrderItem", Q_ARG(QString, QStringLiteral("h1"))));
        QVERIFY(QMetaObject::invokeMethod(root, "RemoveOrderItem", Q_ARG(QString, QStringLiteral("h2"))));
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().first().toString(), QStringLiteral("h1"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("h2"));
    }

    void initializePreparesThePage()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/albumix"));
        BuchInterface* book = qobject_cast<BuchInterface*>(loader.instance());
        QVERIFY(book);
        QVariantMap debugMap;
        book->initialize(nullptr, nullptr, QStringLiteral("BUCH"), QString(), &debugMap, QString(), QVariantMap());
        QWidget* page = book->GetWidget();
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("WarenkorbButton")));
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("WarenkorbButton"))->isEnabled());
        QCOMPARE(book->getItemCount(), 0);
        book->CancelThumbThread();
    }

    // In the program the page lives in the main window and goes with it,
    // before the application object; a page left to the plugin's instance
    // holder would only go when the library is unloaded at exit, after the
    // application, and its dialogs could no longer be torn down.
    void cleanupTestCase()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/albumix"));
        delete loader.instance();
    }
};

KV_TEST_MAIN(TestPhotoBookPlugin)
#include "tst_photobook_plugin.moc"
