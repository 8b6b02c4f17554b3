// The workflow's product definition: article map and current side.
#include "KvTest.h"

#include "App.h"
#include "Workflow.h"

class GraphEditorWorkflowTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionSetsAndClearsGlobal();
    // Qt Test runs the _data slot first and then calls the slot of the same name once per row.
    void setArtikelStoresShortNameAsText_data();
    void setArtikelStoresShortNameAsText();
    void side();
};

void GraphEditorWorkflowTest::constructionSetsAndClearsGlobal()
{
    // This holds only while no Workflow is alive, so each test keeps its own as a local object
    // that ends with the function.
    QCOMPARE(App::workflow, nullptr);
    {
        const QVariantMap artikel{{"KURZBEZEICHNUNG", "Tasse"}, {"ZONESONLY", true}};
        Workflow workflow(nullptr, nullptr, artikel);
        QCOMPARE(App::workflow, &workflow);
        QCOMPARE(workflow.GetArtikel(), artikel);
        QCOMPARE(workflow.currentSide(), 0);
    }
    QCOMPARE(App::workflow, nullptr);

    // Construction takes an empty map as it is, whereas SetArtikel adds a text entry for
    // KURZBEZEICHNUNG even when the key is missing.
    Workflow empty(nullptr, nullptr, QVariantMap());
    QVERIFY(empty.GetArtikel().isEmpty());
}

void GraphEditorWorkflowTest::setArtikelStoresShortNameAsText_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QVariant("Kissen") << "Kissen";
    QTest::newRow("number") << QVariant(4711) << "4711";
    // An invalid QVariant stands for an absent key: the test then skips the insert.
    QTest::newRow("missing") << QVariant() << "";
}

void GraphEditorWorkflowTest::setArtikelStoresShortNameAsText()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);

    // ALT shows that SetArtikel replaces the old map instead of merging into it.
    Workflow workflow(nullptr, nullptr, QVariantMap{{"ALT", 1}});
    QVariantMap artikel{{"SIDES", QVariantList{QVariantMap{{"w", 10.0}}}}};
    if (stored.isValid())
        artikel.insert("KURZBEZEICHNUNG", stored);
    workflow.SetArtikel(artikel);
    const QVariantMap map = workflow.GetArtikel();
    QVERIFY(!map.contains("ALT"));
    // The type is checked apart from the text, because toString() would also turn a stored integer
    // 4711 into "4711".
    QCOMPARE(map.value("KURZBEZEICHNUNG").typeId(), QMetaType::QString);
    QCOMPARE(map.value("KURZBEZEICHNUNG").toString(), expected);
    QCOMPARE(map.value("SIDES"), artikel.value("SIDES"));
}

void GraphEditorWorkflowTest::side()
{
    Workflow workflow(nullptr, nullptr, QVariantMap());
    // The article has no SIDES here, yet 2 is kept: the index is not checked against the map.
    workflow.SetSide(2);
    QCOMPARE(workflow.currentSide(), 2);
}

KV_TEST_MAIN(GraphEditorWorkflowTest)
#include "tst_grapheditor_workflow.moc"
