// The plugin interfaces: loading a plugin by file name, casting its root
// object by interface id, calling through the interface across the module
// boundary, and the layout of each interface's table of virtual functions.
#include "BuildPaths.h"
#include "KvTest.h"

#include <QDialog>
#include <QMimeData>
#include <QPluginLoader>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "BuchInterface.h"
#include "CartInterface.h"
#include "FolderInterface.h"
#include "GraphicInterface.h"
#include "OrderInterface.h"

// What the main program relies on when it deletes or keeps the plugin roots.
static_assert(std::is_abstract_v<OrderInterface> && std::has_virtual_destructor_v<OrderInterface>);
// With a virtual destructor, deleting through the interface pointer runs the destructor of the
// implementing class.
static_assert(std::is_abstract_v<CartInterface> && std::has_virtual_destructor_v<CartInterface>);
static_assert(std::is_abstract_v<BuchInterface> && std::has_virtual_destructor_v<BuchInterface>);
static_assert(std::is_abstract_v<GraphicInterface>
              && std::has_virtual_destructor_v<GraphicInterface>);
// The folder panel cannot be deleted through its interface at all.
static_assert(std::is_abstract_v<FolderInterface> && !std::has_virtual_destructor_v<FolderInterface>
              && !std::is_destructible_v<FolderInterface>);

namespace interfacestest {

// Joined with the class name this gives the full interface id that the cast tests expect, so the
// interface's declared id has to follow the same pattern.
const QString kIdPrefix = QStringLiteral("org.haldrup.brisoma.kalvora.");

// ---------------------------------------------------------------------------
// Small implementations of every interface, each on the Qt base class that
// the real plugin root uses. `override` on every function pins the argument
// and result types of the interface.

class OrderImpl : public QWidget, public OrderInterface
{
    Q_OBJECT
    Q_INTERFACES(OrderInterface)
public:
    // The bodies are empty because the tests use these objects for casts; recording calls is left
    // to the plugin root.
    void initialize(QWidget*, PreisInterface*, QString, QString, QMap<QString, QVariant>*) override {}
    void reinitialize(QWidget*, PreisInterface*, QString, QString, QString,
                      QMap<QString, QVariant>*) override
    {
    }
    void CancelThumbThread() override {}
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    void DeleteAll() override {}
    int getItemCount() override { return 0; }
    void SetSubGroup(QString) override {}
    void GetSelection(QMimeData*) override {}
    void SafeToFile(QString) override {}
    void LoadFromFile(QString) override {}
    void OrdersSent(QStringList) override {}
};

// QDialog and CartInterface both declare a virtual open(), so this class is where one function has
// to serve two tables of virtual functions.
class CartImpl : public QDialog, public CartInterface
{
    Q_OBJECT
    Q_INTERFACES(CartInterface)
public:
    void initialize(QWidget*, PreisInterface*, bool) override {}
    void setLastAID(QString, QString) override {}
    QObject* getObject() override { return this; }
    QObject* settleUnsettled(QWidget*, PreisInterface*, bool) override { return nullptr; }
    CartUnsettled unsettled() override { return CartUnsettled::Nothing; }
    bool answerUnsettled(QWidget*, PreisInterface*, QString, bool) override { return false; }
    QObject* unsettledOwner() override { return nullptr; }
    bool offerSetAside(QWidget*, PreisInterface*) override { return false; }
    // Raised by the override below whichever base class the call came through;
    // cartOpenServesDialogAndInterface reads it.
    int openCount = 0;
public slots:
    // Overrides QDialog::open() and CartInterface::open() at once.
    void open() override { ++openCount; }
};

class BuchImpl : public QWidget, public BuchInterface
{
    Q_OBJECT
    Q_INTERFACES(BuchInterface)
public:
    void initialize(QWidget*, PreisInterface*, QString, QString, QVariantMap*, QString,
                    QVariantMap) override
    {
    }
    void reinitialize(QWidget*, PreisInterface*, QString, QString, QString, QVariantMap*, QString,
                      QVariantMap) override
    {
    }
    void CancelThumbThread() override {}
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    void DeleteAll() override {}
    int getItemCount() override { return 0; }
    void SetSubGroup(QString) override {}
    void GetSelection(QMimeData*) override {}
    void SafeToFile(QString) override {}
    void LoadFromFile(QString) override {}
    void LoadArtikelinfo(QVariantMap) override {}
};

class GraphicImpl : public QWidget, public GraphicInterface
{
    Q_OBJECT
    Q_INTERFACES(GraphicInterface)
public:
    void initialize(QWidget*, PreisInterface*, QString, QVariantMap) override {}
    void reinitialize(QWidget*, PreisInterface*, QString, QVariantMap, QString) override {}
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    void GetSelection(QMimeData*) override {}
    void SafeToFile(QString, int) override {}
    void LoadFromFile(QString) override {}
};

// The interface's destructor is not accessible from outside, so an object of this class has to be
// deleted as a FolderImpl or through its QWidget side.
class FolderImpl : public QWidget, public FolderInterface
{
    Q_OBJECT
    Q_INTERFACES(FolderInterface)
public:
    void addTreeFromPath(QString, bool) override {}
    void addTreeFromSpezialFolder(QString) override {}
    void addSpacer() override {}
    QObject* getObject() override { return this; }
    QWidget* GetWidget() override { return this; }
};

// The main program's side of the connections it makes by signature strings.
class ProjectSignals : public QObject
{
    Q_OBJECT
signals:
    // Connections made with SIGNAL() compare names and parameter types as text at run time. A
    // change to a signature here must be repeated in the strings of
    // connectionsBySignatureReachTheRoot.
    void SafeXML(QString file);
    void LoadXML(QString file);
    void SendSelection(QMimeData* mimeData);
    void DeleteAllSignal();
};

// ---------------------------------------------------------------------------
// Slot numbers in the table of virtual functions, read from a pointer to a
// virtual member function as the Itanium C++ ABI lays it out (GCC and Clang
// on Linux and macOS). A virtual destructor takes two slots there.

#if defined(__GNUC__) && !defined(_MSC_VER)
#define KV_HAVE_ITANIUM_ABI 1
// Returns the index of a virtual function in its class's table, or -1 if the pointer refers to a
// function that is not virtual. The table holds pointers, so the index is the byte offset divided
// by the pointer size. With 8-byte pointers, offset 16 is slot 2.
template <typename Pmf>
int vtableSlot(Pmf pmf)
{
    // The two words of a member function pointer: ptr holds either a code address or a table
    // offset, and adj the correction to apply to the object pointer.
    struct Rep
    {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    };
    // Guards the memcpy below: with a member pointer of another size the words read would be
    // meaningless.
    static_assert(sizeof(Pmf) == sizeof(Rep));
    Rep rep;
    // The language has no cast from a member function pointer to integers, so its bytes are copied
    // out.
    std::memcpy(&rep, &pmf, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    // ARM variant: the virtual flag sits in the low bit of the adjustment.
    if (!(rep.adj & 1))
        return -1;
    // The flag is not part of ptr here, so ptr is the plain byte offset: 16 / 8 = 2.
    return int(rep.ptr / std::ptrdiff_t(sizeof(void*)));
#else
    // The low bit of ptr is the virtual flag here, which makes the stored value the byte offset
    // plus 1. Slot 2 with 8-byte pointers is stored as 17, and (17 - 1) / 8 = 2.
    if (!(rep.ptr & 1))
        return -1;
    return int((rep.ptr - 1) / std::ptrdiff_t(sizeof(void*)));
#endif
}
#else
// Makes slotOrder skip its comparison, as no slot numbers can be read.
#define KV_HAVE_ITANIUM_ABI 0
// Keeps SlotTable and slotOrder_data compiling under other ABIs. The rows are then built with -1
// for each entry, but slotOrder skips before it looks at them.
template <typename Pmf>
int vtableSlot(Pmf)
{
    return -1;
}
#endif

// "slot name" entries ordered by slot.
class SlotTable
{
public:
    // A template because each interface function has its own pointer type; only the slot number
    // and the name are kept. The name is typed by hand next to the pointer, so the two must be
    // changed together.
    template <typename Pmf>
    SlotTable& add(const char* name, Pmf pmf)
    {
        m_entries.append({vtableSlot(pmf), QString::fromLatin1(name)});
        return *this;
    }
    QStringList ordered() const
    {
        // Sorts a copy, as the function is const. Entries with equal slots keep the order in which
        // they were added, so the result is the same on each run.
        auto entries = m_entries;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList out;
        for (const auto& e : entries)
            out.append(QString::number(e.first) + QLatin1Char(' ') + e.second);
        return out;
    }

private:
    // Slot number first, then the function name, in the order of the add() calls.
    QList<std::pair<int, QString>> m_entries;
};

// Builds the expected side in the same text form as SlotTable::ordered(). For example numbered(2,
// {"initialize", "reinitialize"}) gives "2 initialize" and "3 reinitialize".
QStringList numbered(int first, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out.append(QString::number(first++) + QLatin1Char(' ') + n);
    return out;
}

// Makes a selection out of URLs alone; the files need not exist, as nothing opens them. The
// recorder takes the last part of each URL, so "a.jpg" goes in as /bilder/a.jpg and is recorded as
// "a.jpg". The caller owns the result and must keep it alive during the call that uses it.
std::unique_ptr<QMimeData> pictureSelection(const QStringList& names)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& n : names)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/bilder/") + n));
    mime->setUrls(urls);
    return mime;
}

using Driver = std::function<void(OrderInterface*, QWidget* mainWindow, QVariantMap* debugMap)>;

} // namespace interfacestest

// Named, as the test object holds its types (GCC warns of a member whose
// type lies in an anonymous namespace of an included file).
using namespace interfacestest;

// Works on two sets of objects: the plugin root, loaded once and shared by the tests, and one
// local implementation of each interface, made in the constructor. Qt Test runs the private slots
// in the order of their declaration and calls init() before each test function and each data row.
// A function ending in _data fills the table for the test of the same name. Since the root is
// shared, a test must not rely on the item count being zero unless it resets it.
class TestInterfaces : public QObject
{
    Q_OBJECT

private:
    // Carries no file suffix: QPluginLoader tries the platform's library prefix and suffixes
    // itself.
    QString pluginPath() const { return kvbuild::pluginDir() + QStringLiteral("/kvtestplugin"); }
    // Goes through the property system, so the test needs no declaration of the plugin's class.
    // Reading the property adds no entry to the list, unlike calls through the interface.
    QStringList recordedCalls() const { return m_root->property("calls").toStringList(); }

    // Its destructor does not unload the library, and the root object belongs to the plugin, so
    // the test does not delete it.
    QPluginLoader m_loader;
    // Becomes null by itself if the root object is destroyed.
    QPointer<QObject> m_root;
    // The same object as m_root seen through its interface; not owned, and null until initTestCase
    // has run. Unlike m_root it does not notice when the object goes away.
    OrderInterface* m_order = nullptr;
    // Stands for the parent that the main program passes. A widget needs the application object,
    // so that must exist before the test object is constructed.
    QWidget m_mainWindow;
    QVariantMap m_debugMap;

private slots:
    // A failure here makes Qt Test skip the test functions, so these can use m_root and m_order
    // without checking them for null.
    void initTestCase()
    {
        m_loader.setFileName(pluginPath());
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        // The first call creates the root object; later calls hand out the same one.
        m_root = m_loader.instance();
        QVERIFY2(m_root, qPrintable(m_loader.errorString()));
        // The cast goes by the interface id string, so it works although the class was built into
        // another module.
        m_order = qobject_cast<OrderInterface*>(m_root.data());
        QVERIFY(m_order);
        m_mainWindow.setObjectName(QStringLiteral("MainWindow"));
        m_debugMap.insert(QStringLiteral("DebugLog"), QStringList());
    }

    // Empties the list left by the previous test. clearCalls is not part of OrderInterface, so it
    // is called by name through the meta object. The item count is not touched here.
    void init()
    {
        QVERIFY(QMetaObject::invokeMethod(m_root.data(), "clearCalls"));
        QCOMPARE(recordedCalls(), QStringList());
    }

    void metaDataNamesTheInterface()
    {
        const QJsonObject meta = m_loader.metaData();
        // Both values come from the meta data that Q_PLUGIN_METADATA embeds in the plugin.
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.haldrup.brisoma.kalvora.OrderInterface"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("OrderRecorder"));
    }

    void rootCastsOnlyToItsInterface()
    {
        // The interface pointer sits inside the object at an offset; the
        // object pointers handed back must be adjusted back to the root.
        QVERIFY(static_cast<void*>(m_order) != static_cast<void*>(m_root.data()));
        QCOMPARE(m_order->getObject(), m_root.data());
        QCOMPARE(static_cast<QObject*>(m_order->GetWidget()), m_root.data());
        QVERIFY(m_root->inherits("QWidget"));
        // This is the lookup that qobject_cast relies on: the class answers to the id string
        // because it lists the interface in Q_INTERFACES.
        QVERIFY(m_root->qt_metacast("org.haldrup.brisoma.kalvora.OrderInterface"));
        // BuchInterface shares many function names with OrderInterface, but a cast looks only at
        // the declared interfaces, so each of these must give null.
        QVERIFY(!qobject_cast<CartInterface*>(m_root.data()));
        QVERIFY(!qobject_cast<BuchInterface*>(m_root.data()));
        QVERIFY(!qobject_cast<GraphicInterface*>(m_root.data()));
        QVERIFY(!qobject_cast<FolderInterface*>(m_root.data()));
    }

    // Each row holds a function that makes the calls, the entries they must leave, and the item
    // count afterwards. The driver receives the interface pointer, the main window and the debug
    // map when the test runs, so the row itself holds no pointers to them.
    void callsArriveWithTheirArguments_data()
    {
        QTest::addColumn<Driver>("drive");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("itemCount");

        // The main window shows up by its object name and the debug map by its one key; a null
        // price object is written as "null".
        QTest::newRow("initialize")
            << Driver([](OrderInterface* o, QWidget* w, QVariantMap* d) {
                   o->initialize(w, nullptr, QStringLiteral("PRINT"), QStringLiteral("Abzüge"), d);
               })
            << QStringList{QStringLiteral("initialize(MainWindow, null, PRINT, Abzüge, {DebugLog})")}
            << 0;
        QTest::newRow("reinitialize reopens an order")
            << Driver([](OrderInterface* o, QWidget* w, QVariantMap* d) {
                   o->reinitialize(w, nullptr, QStringLiteral("WALL"), QStringLiteral("1712345678123"),
                                   QStringLiteral("Leinwand"), d);
               })
            << QStringList{QStringLiteral(
                   "reinitialize(MainWindow, null, WALL, 1712345678123, Leinwand, {DebugLog})")}
            << 0;
        // Checks null pointers and empty strings together: the two empty strings appear as empty
        // places, "SET, , , null".
        QTest::newRow("reinitialize new order without debug map")
            << Driver([](OrderInterface* o, QWidget*, QVariantMap*) {
                   o->reinitialize(nullptr, nullptr, QStringLiteral("SET"), QString(), QString(),
                                   nullptr);
               })
            << QStringList{QStringLiteral("reinitialize(null, null, SET, , , null)")} << 0;
        // Two selections in a row must add up: 2 pictures and then 1 give 3. The first selection
        // is destroyed when the second is assigned, which is fine as its call has already
        // returned.
        QTest::newRow("selection counts pictures")
            << Driver([](OrderInterface* o, QWidget*, QVariantMap*) {
                   auto mime = pictureSelection({QStringLiteral("a.jpg"), QStringLiteral("b.png")});
                   o->GetSelection(mime.get());
                   mime = pictureSelection({QStringLiteral("c.jpg")});
                   o->GetSelection(mime.get());
               })
            << QStringList{QStringLiteral("GetSelection(a.jpg, b.png)"),
                           QStringLiteral("GetSelection(c.jpg)")}
            << 3;
        // The two pictures are counted first, so a result of 0 shows that DeleteAll reset the
        // count.
        QTest::newRow("DeleteAll empties the order")
            << Driver([](OrderInterface* o, QWidget*, QVariantMap*) {
                   auto mime = pictureSelection({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
                   o->GetSelection(mime.get());
                   o->DeleteAll();
               })
            << QStringList{QStringLiteral("GetSelection(a.jpg, b.jpg)"), QStringLiteral("DeleteAll()")}
            << 0;
        // The file names contain a space and letters outside ASCII, which must cross the module
        // boundary unchanged. None of these calls touches the item count.
        QTest::newRow("project file and sub-group")
            << Driver([](OrderInterface* o, QWidget*, QVariantMap*) {
                   o->SetSubGroup(QStringLiteral("Matt"));
                   o->SafeToFile(QStringLiteral("/projekte/Urlaub 2024.kvpk"));
                   o->LoadFromFile(QStringLiteral("/projekte/Größe.kvpk"));
                   o->CancelThumbThread();
               })
            << QStringList{QStringLiteral("SetSubGroup(Matt)"),
                           QStringLiteral("SafeToFile(/projekte/Urlaub 2024.kvpk)"),
                           QStringLiteral("LoadFromFile(/projekte/Größe.kvpk)"),
                           QStringLiteral("CancelThumbThread()")}
            << 0;
    }

    void callsArriveWithTheirArguments()
    {
        QFETCH(Driver, drive);
        QFETCH(QStringList, expected);
        QFETCH(int, itemCount);

        // Sets the count left by earlier rows back to 0. This has to come before clearCalls, since
        // DeleteAll records itself and would otherwise appear in front of the expected entries.
        QVERIFY(QMetaObject::invokeMethod(m_root.data(), "DeleteAll"));
        QVERIFY(QMetaObject::invokeMethod(m_root.data(), "clearCalls"));

        drive(m_order, &m_mainWindow, &m_debugMap);
        QCOMPARE(recordedCalls(), expected);
        // Asked only after the list was compared, because getItemCount adds an entry of its own.
        // The next line checks that this entry has arrived.
        QCOMPARE(m_order->getItemCount(), itemCount);
        QCOMPARE(recordedCalls().constLast(), QStringLiteral("getItemCount()"));
    }

    void connectionsBySignatureReachTheRoot()
    {
        // Local to the test: its destruction ends the connections, so nothing stays attached to
        // the shared root.
        ProjectSignals host;
        // This call is recorded as well, which is why the expected list starts with "getObject()".
        QObject* root = m_order->getObject();
        // Signatures given as text are matched only at run time, against the meta object in the
        // plugin. A mismatch still compiles and makes connect return false, so each result is
        // checked.
        QVERIFY(connect(&host, SIGNAL(SafeXML(QString)), root, SLOT(SafeToFile(QString))));
        QVERIFY(connect(&host, SIGNAL(LoadXML(QString)), root, SLOT(LoadFromFile(QString))));
        QVERIFY(connect(&host, SIGNAL(SendSelection(QMimeData*)), root,
                        SLOT(GetSelection(QMimeData*))));
        QVERIFY(connect(&host, SIGNAL(DeleteAllSignal()), root, SLOT(DeleteAll())));

        auto mime = pictureSelection({QStringLiteral("x.jpg")});
        // Sender and receiver live in the same thread, so the slot has finished when emit returns.
        // The calls are therefore recorded in the order of the emits, and the selection is still
        // alive when it is read.
        emit host.SendSelection(mime.get());
        emit host.SafeXML(QStringLiteral("/p/a.kvpk"));
        emit host.LoadXML(QStringLiteral("/p/b.kvpk"));
        emit host.DeleteAllSignal();

        QCOMPARE(recordedCalls(),
                 (QStringList{QStringLiteral("getObject()"), QStringLiteral("GetSelection(x.jpg)"),
                              QStringLiteral("SafeToFile(/p/a.kvpk)"),
                              QStringLiteral("LoadFromFile(/p/b.kvpk)"), QStringLiteral("DeleteAll()")}));
    }

    void secondLoadGivesTheSameRoot()
    {
        // A separate loader for the same file shares the library that is already loaded, so load()
        // succeeds without creating a second root.
        QPluginLoader again(pluginPath());
        QVERIFY2(again.load(), qPrintable(again.errorString()));
        QCOMPARE(again.instance(), m_root.data());

        // The state recorded through the first loader is visible through the
        // second: it is one object, not a copy.
        m_order->SetSubGroup(QStringLiteral("Glanz"));
        auto* viaSecond = qobject_cast<OrderInterface*>(again.instance());
        QCOMPARE(viaSecond, m_order);
        QCOMPARE(again.instance()->property("calls").toStringList(),
                 QStringList{QStringLiteral("SetSubGroup(Glanz)")});
    }

    void missingPluginReportsAnError()
    {
        // Names a plugin that must not exist in the plugin directory.
        QPluginLoader missing(kvbuild::pluginDir() + QStringLiteral("/kvnosuchplugin"));
        QVERIFY(!missing.load());
        // instance() tries to load the library itself, so this checks that the second attempt
        // gives null too.
        QVERIFY(!missing.instance());
        QVERIFY(!missing.errorString().isEmpty());
    }

    // The casts are made while the table is filled, and their results are stored as integers. That
    // lets pointers to different interface types share the same columns and be compared as
    // addresses.
    void everyInterfaceCastsByItsId_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("declaredId");
        QTest::addColumn<quintptr>("viaQobjectCast");
        QTest::addColumn<quintptr>("viaId");
        QTest::addColumn<quintptr>("viaName");
        QTest::addColumn<quintptr>("expected");
        QTest::addColumn<quintptr>("fromPlainObject");

        addCastRow<OrderInterface>("OrderInterface", m_orderImpl);
        addCastRow<CartInterface>("CartInterface", m_cartImpl);
        addCastRow<BuchInterface>("BuchInterface", m_buchImpl);
        addCastRow<GraphicInterface>("GraphicInterface", m_graphicImpl);
        addCastRow<FolderInterface>("FolderInterface", m_folderImpl);
    }

    void everyInterfaceCastsByItsId()
    {
        QFETCH(QString, name);
        QFETCH(QString, declaredId);
        QFETCH(quintptr, viaQobjectCast);
        QFETCH(quintptr, viaId);
        QFETCH(quintptr, viaName);
        QFETCH(quintptr, expected);
        QFETCH(quintptr, fromPlainObject);

        QCOMPARE(declaredId, kIdPrefix + name);
        // Comes before the comparisons below because they would also pass if each cast had given
        // null.
        QVERIFY(expected != 0);
        QCOMPARE(viaQobjectCast, expected);
        // qt_metacast accepts the interface id as well as the plain class name, and both must lead
        // to the same address inside the object.
        QCOMPARE(viaId, expected);
        QCOMPARE(viaName, expected);
        // An object that does not implement the interface must give null rather than an unrelated
        // address.
        QCOMPARE(fromPlainObject, quintptr(0));
    }

    void cartOpenServesDialogAndInterface()
    {
        CartImpl cart;
        CartInterface* iface = qobject_cast<CartInterface*>(&cart);
        QVERIFY(iface);
        // The three calls take different routes to one override: through the interface's table,
        // through the dialog's table, and by name through the meta object. Each raises the counter
        // once, which gives 3.
        iface->open();
        static_cast<QDialog&>(cart).open();
        QVERIFY(QMetaObject::invokeMethod(&cart, "open"));
        QCOMPARE(cart.openCount, 3);
        // The override does not call QDialog::open(), so no window may appear.
        QVERIFY(!cart.isVisible());
    }

    // A plugin calls and is called by slot number, so moving, inserting or removing a virtual
    // function breaks plugins built against the earlier layout. The order of the add() calls does
    // not matter, as ordered() sorts by slot; the expected list carries the required order. The
    // twelve functions of OrderInterface, for example, must fill slots 2 to 13.
    void slotOrder_data()
    {
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");

        // Slots 0 and 1 hold the virtual destructor where there is one.
        QTest::newRow("OrderInterface")
            << SlotTable()
                   .add("initialize", &OrderInterface::initialize)
                   .add("reinitialize", &OrderInterface::reinitialize)
                   .add("CancelThumbThread", &OrderInterface::CancelThumbThread)
                   .add("GetWidget", &OrderInterface::GetWidget)
                   .add("getObject", &OrderInterface::getObject)
                   .add("DeleteAll", &OrderInterface::DeleteAll)
                   .add("getItemCount", &OrderInterface::getItemCount)
                   .add("SetSubGroup", &OrderInterface::SetSubGroup)
                   .add("GetSelection", &OrderInterface::GetSelection)
                   .add("SafeToFile", &OrderInterface::SafeToFile)
                   .add("LoadFromFile", &OrderInterface::LoadFromFile)
                   .add("OrdersSent", &OrderInterface::OrdersSent)
                   .ordered()
            << numbered(2, {"initialize", "reinitialize", "CancelThumbThread", "GetWidget",
                            "getObject", "DeleteAll", "getItemCount", "SetSubGroup",
                            "GetSelection", "SafeToFile", "LoadFromFile", "OrdersSent"});
        // Nine functions after the destructor, so slots 2 to 10.
        QTest::newRow("CartInterface")
            << SlotTable()
                   .add("initialize", &CartInterface::initialize)
                   .add("setLastAID", &CartInterface::setLastAID)
                   .add("getObject", &CartInterface::getObject)
                   .add("open", &CartInterface::open)
                   .add("settleUnsettled", &CartInterface::settleUnsettled)
                   .add("unsettled", &CartInterface::unsettled)
                   .add("answerUnsettled", &CartInterface::answerUnsettled)
                   .add("unsettledOwner", &CartInterface::unsettledOwner)
                   .add("offerSetAside", &CartInterface::offerSetAside)
                   .ordered()
            << numbered(2, {"initialize", "setLastAID", "getObject", "open", "settleUnsettled", "unsettled",
                            "answerUnsettled", "unsettledOwner", "offerSetAside"});
        // The names match OrderInterface up to LoadFromFile in slot 12; slot 13 holds
        // LoadArtikelinfo in place of OrdersSent.
        QTest::newRow("BuchInterface")
            << SlotTable()
                   .add("initialize", &BuchInterface::initialize)
                   .add("reinitialize", &BuchInterface::reinitialize)
                   .add("CancelThumbThread", &BuchInterface::CancelThumbThread)
                   .add("GetWidget", &BuchInterface::GetWidget)
                   .add("getObject", &BuchInterface::getObject)
                   .add("DeleteAll", &BuchInterface::DeleteAll)
                   .add("getItemCount", &BuchInterface::getItemCount)
                   .add("SetSubGroup", &BuchInterface::SetSubGroup)
                   .add("GetSelection", &BuchInterface::GetSelection)
                   .add("SafeToFile", &BuchInterface::SafeToFile)
                   .add("LoadFromFile", &BuchInterface::LoadFromFile)
                   .add("LoadArtikelinfo", &BuchInterface::LoadArtikelinfo)
                   .ordered()
            << numbered(2, {"initialize", "reinitialize", "CancelThumbThread", "GetWidget",
                            "getObject", "DeleteAll", "getItemCount", "SetSubGroup",
                            "GetSelection", "SafeToFile", "LoadFromFile", "LoadArtikelinfo"});
        // This interface has no CancelThumbThread, DeleteAll, getItemCount or SetSubGroup, so its
        // numbers differ from those of OrderInterface from slot 4 on: GetWidget is 4 here and 5
        // there.
        QTest::newRow("GraphicInterface")
            << SlotTable()
                   .add("initialize", &GraphicInterface::initialize)
                   .add("reinitialize", &GraphicInterface::reinitialize)
                   .add("GetWidget", &GraphicInterface::GetWidget)
                   .add("getObject", &GraphicInterface::getObject)
                   .add("GetSelection", &GraphicInterface::GetSelection)
                   .add("SafeToFile", &GraphicInterface::SafeToFile)
                   .add("LoadFromFile", &GraphicInterface::LoadFromFile)
                   .ordered()
            << numbered(2, {"initialize", "reinitialize", "GetWidget", "getObject",
                            "GetSelection", "SafeToFile", "LoadFromFile"});
        // No destructor in the table: the first operation takes slot 0.
        QTest::newRow("FolderInterface")
            << SlotTable()
                   .add("addTreeFromPath", &FolderInterface::addTreeFromPath)
                   .add("addTreeFromSpezialFolder", &FolderInterface::addTreeFromSpezialFolder)
                   .add("addSpacer", &FolderInterface::addSpacer)
                   .add("getObject", &FolderInterface::getObject)
                   .add("GetWidget", &FolderInterface::GetWidget)
                   .ordered()
            << numbered(0, {"addTreeFromPath", "addTreeFromSpezialFolder", "addSpacer",
                            "getObject", "GetWidget"});
    }

    void slotOrder()
    {
        // An ordinary condition rather than a preprocessor one, so the comparison below is
        // compiled on each platform.
        if (!KV_HAVE_ITANIUM_ABI)
            QSKIP("slot numbers are read with the Itanium C++ ABI only");
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        QCOMPARE(actual, expected);
    }

public:
    // The objects get no parent, so nothing else deletes them and the destructor has to.
    TestInterfaces()
        : m_orderImpl(new OrderImpl), m_cartImpl(new CartImpl), m_buchImpl(new BuchImpl),
          m_graphicImpl(new GraphicImpl), m_folderImpl(new FolderImpl)
    {
    }
    ~TestInterfaces() override
    {
        // Widgets go before the application object; the folder panel only
        // as a widget, never through its interface.
        delete m_orderImpl;
        delete m_cartImpl;
        delete m_buchImpl;
        delete m_graphicImpl;
        delete m_folderImpl;
    }

private:
    // Casts one object in several ways and stores the results as a row. The name serves as row
    // label, as the end of the interface id and as the class name for qt_metacast, so it must be
    // spelled exactly like the interface.
    template <typename Iface>
    void addCastRow(const char* name, QObject* impl)
    {
        // May be local, as only the result of the cast is kept and not a pointer to the object.
        QObject plain;
        // The values must follow the order of the addColumn calls in
        // everyInterfaceCastsByItsId_data. The dynamic_cast supplies the expected address, because
        // it uses the language's own type information and not Qt's ids.
        QTest::newRow(name) << QString::fromLatin1(name)
                            << QString::fromLatin1(qobject_interface_iid<Iface*>())
                            << quintptr(qobject_cast<Iface*>(impl))
                            << quintptr(impl->qt_metacast(qPrintable(kIdPrefix + QLatin1String(name))))
                            << quintptr(impl->qt_metacast(name))
                            << quintptr(dynamic_cast<Iface*>(impl))
                            << quintptr(qobject_cast<Iface*>(&plain));
    }

    // Kept under their own class types, so that they convert to QObject* for addCastRow and can be
    // deleted without going through an interface.
    OrderImpl* m_orderImpl;
    CartImpl* m_cartImpl;
    BuchImpl* m_buchImpl;
    GraphicImpl* m_graphicImpl;
    FolderImpl* m_folderImpl;
};

KV_TEST_MAIN(TestInterfaces)
#include "tst_interfaces.moc"
