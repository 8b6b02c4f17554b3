// The order ids of the program and of every plugin it loads come from one
// issuer. The program and each plugin carry their own copy of the library
// that makes the ids; asked one after the other within the same second,
// copies that drew on their own would give the same id twice, and two order
// pages with one id write one order file.
#include "BuildPaths.h"
#include "KvTest.h"

#include "App.h"

#include <QLibrary>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSet>

class TestOrderIds : public QObject
{
    Q_OBJECT

private slots:
    void oneIssuerForProgramAndPlugins();
};

void TestOrderIds::oneIssuerForProgramAndPlugins()
{
    using Issue = QString (*)();
    struct Source
    {
        QString name;
        Issue issue;
    };
    QList<Source> sources{{QStringLiteral("program"), &App::GenerateAID}};
    // Loaded as the main window loads them: by name from the program's
    // plugin folder. Each plugin's own App::GenerateAID is the one its pages
    // call.
    const char* const plugins[] = {"tarifix", "packix", "ordnerix", "vorschix",
                                   "abzugix", "albumix", "collagix", "korbix"};
    for (const char* name : plugins) {
        QPluginLoader loader(kvbuild::pluginDir() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QLibrary library(loader.fileName());
        if (auto issue = reinterpret_cast<Issue>(library.resolve("_ZN3App11GenerateAIDEv")))
            sources.append({QLatin1String(name), issue});
    }
    QStringList names;
    for (const Source& source : std::as_const(sources))
        names << source.name;
    // The plugins whose pages make orders.
    for (const char* name : {"abzugix", "albumix", "collagix", "korbix"})
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1Char(' '))));

    // 150 ids from each: far fewer than the 900 numbers of a second, so
    // each copy on its own would stay in its second.
    const QRegularExpression form(QStringLiteral("^[1-9][0-9]{12}$"));
    QSet<QString> seen;
    for (int round = 0; round < 150; ++round) {
        for (const Source& source : std::as_const(sources)) {
            const QString id = source.issue();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            QVERIFY2(!seen.contains(id), qPrintable(source.name + QStringLiteral(" handed out ") + id
                                                   + QStringLiteral(" once more in round ")
                                                   + QString::number(round)));
            seen.insert(id);
        }
    }
}

KV_TEST_MAIN(TestOrderIds)
#include "tst_wiring_orderids.moc"
