// The plugin abzugix loads by its interface id and its root object is the
// print-order page.
#include "BuildPaths.h"
#include "KvTest.h"

#include "OrderInterface.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

// Checks in one pass what a host relies on when it knows the plugin only at run time: metadata
// first, then the root object, its casts and its meta-object. The steps build on each other, since
// all the later checks use the root pointer obtained from the loader.
class TestPrintPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadsByInterfaceId()
    {
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/abzugix"));
        // Metadata can be read without creating the root object, so a wrong interface id shows up
        // before instance() runs.
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.haldrup.brisoma.kalvora.OrderInterface"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("OrderWidget"));

        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        // inherits() compares class names through the meta-object, so the test needs no
        // OrderWidget header.
        QVERIFY(root->inherits("OrderWidget"));
        QVERIFY(qobject_cast<QWidget*>(root));
        OrderInterface* order = qobject_cast<OrderInterface*>(root);
        QVERIFY(order);
        QCOMPARE(order->getObject(), root);
        QCOMPARE(order->GetWidget(), qobject_cast<QWidget*>(root));
        // The interface subobject may sit at another address than root, so the untyped result is
        // compared with order, not root.
        QCOMPARE(root->qt_metacast("OrderInterface"), static_cast<void*>(order));
        QCOMPARE(root->qt_metacast("org.haldrup.brisoma.kalvora.OrderInterface"), static_cast<void*>(order));
        QCOMPARE(order->getItemCount(), 0);

        // Every later request gives the same object.
        QPluginLoader again(kvbuild::pluginDir() + QStringLiteral("/abzugix"));
        QCOMPARE(again.instance(), root);

        // The signals and slots the main program connects by signature.
        const QMetaObject* mo = root->metaObject();
        // indexOfSignal() expects normalized signatures, without spaces, and returns -1 when
        // nothing matches.
        for (const char* signature : {"OpenCartSignal(bool,QString,QString)", "AddOrderItemSignal(QString)",
                                      "RemoveOrderItemSignal(QString)", "SendDebugLog(QString,QString)"})
            QVERIFY2(mo->indexOfSignal(signature) >= 0, signature);
        for (const char* signature : {"SafeToFile(QString)", "LoadFromFile(QString)", "GetSelection(QMimeData*)",
                                      "DeleteAll()"})
            QVERIFY2(mo->indexOfSlot(signature) >= 0, signature);
    }
};

KV_TEST_MAIN(TestPrintPlugin)
#include "tst_printorder_plugin.moc"
