// Qt's German standard texts as the program loads them at start: from the
// "translations" folder of the built program, from a folder that holds only
// the catalogue of Qt's base modules, from Qt's own translations folder when
// nothing was copied beside the program, and a loud warning when none loads.

#include "BuildPaths.h"
#include "KvTest.h"

#include "AppStart.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The texts Qt itself supplies that the customer meets most: the cancel
// button of a button box and of a message box, and the open button of the
// file dialog.
struct StandardTexts
{
    QString buttonBoxCancel;
    QString messageBoxCancel;
    QString fileDialogOpen;
};

StandardTexts standardTexts()
{
    StandardTexts texts;
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    texts.buttonBoxCancel = withoutMnemonic(box.button(QDialogButtonBox::Cancel)->text());

    QMessageBox message(QMessageBox::Question, QStringLiteral("Menge"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
    texts.messageBoxCancel = withoutMnemonic(message.button(QMessageBox::Cancel)->text());

    QFileDialog dialog(nullptr, QStringLiteral("Bild"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (buttons && buttons->button(QDialogButtonBox::Open))
        texts.fileDialogOpen = withoutMnemonic(buttons->button(QDialogButtonBox::Open)->text());
    return texts;
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void standardTextsAreGerman_data();
    void standardTextsAreGerman();
    void noCatalogueWarns();
};

void TestTranslation::standardTextsAreGerman_data()
{
    QTest::addColumn<bool>("ownFolder");     // a program folder of the test's own
    QTest::addColumn<QStringList>("copied"); // the catalogues in its "translations"
    QTest::addColumn<bool>("qtFolderEmpty"); // Qt's translations folder holds nothing
    // The program's own folder as the build leaves it.
    QTest::newRow("built program") << false << QStringList() << false;
    // A folder without the full set that "qt_de" names, and no Qt
    // translations to fall back on: only "qtbase_de" gives the texts.
    QTest::newRow("qtbase only") << true << QStringList{QStringLiteral("qtbase_de.qm")} << true;
    QTest::newRow("qt_de incomplete") << true
                                      << QStringList{QStringLiteral("qt_de.qm"), QStringLiteral("qtbase_de.qm")}
                                      << true;
    // A program folder without the copied catalogues (a build on another
    // platform or Qt that copied nothing): Qt's own translations folder.
    QTest::newRow("nothing copied") << true << QStringList() << false;
}

void TestTranslation::standardTextsAreGerman()
{
    QFETCH(bool, ownFolder);
    QFETCH(QStringList, copied);
    QFETCH(bool, qtFolderEmpty);
    const QString built = kvbuild::binDir();
    QString programFolder = built;
    QTemporaryDir temp;
    if (ownFolder) {
        QVERIFY(temp.isValid());
        QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("translations")));
        for (const QString& file : copied)
            QVERIFY2(QFile::copy(built + QStringLiteral("/translations/") + file,
                                 temp.path() + QStringLiteral("/translations/") + file),
                     qPrintable(file));
        programFolder = temp.path();
    }
    QTemporaryDir emptyQtFolder;
    QVERIFY(emptyQtFolder.isValid());

    QTranslator translator;
    if (qtFolderEmpty)
        QVERIFY(AppStart::installGermanTranslation(translator, programFolder, emptyQtFolder.path()));
    else
        QVERIFY(AppStart::installGermanTranslation(translator, programFolder));
    const StandardTexts texts = standardTexts();
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(texts.buttonBoxCancel, QStringLiteral("Abbrechen"));
    QCOMPARE(texts.messageBoxCancel, QStringLiteral("Abbrechen"));
    QCOMPARE(texts.fileDialogOpen, QStringLiteral("Öffnen"));
    // Without the translator the texts are English again: the German ones
    // above came from it.
    QCOMPARE(standardTexts().buttonBoxCancel, QStringLiteral("Cancel"));
}

void TestTranslation::noCatalogueWarns()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("translations")));
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("qt")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Keine deutsche Qt-Uebersetzung geladen.*")));
    QTranslator translator;
    // Neither beside the program nor in Qt's folder.
    QVERIFY(!AppStart::installGermanTranslation(translator, temp.path(), temp.filePath(QStringLiteral("qt"))));
    QCOMPARE(standardTexts().buttonBoxCancel, QStringLiteral("Cancel"));
}

KV_TEST_MAIN(TestTranslation)
#include "tst_translation.moc"
