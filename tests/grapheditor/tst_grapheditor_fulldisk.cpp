// Saving a design onto a disk that has room for the project file but not for
// the copies of its pictures, or no room for the project file itself.
#include "KvTest.h"

#include "Canvas.h"
#include "GraphicFile.h"
#include "ModalAnswerer.h"
#include "PictureContent.h"
#include "TinyDisk.h"
#include "Workflow.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

namespace {

Workflow* mugWorkflow()
{
    return new Workflow(nullptr, nullptr,
                        QVariantMap { { "KURZBEZEICHNUNG", "Tasse" },
                                      { "SIDES", QVariantList { QVariantMap { { "w", 20.0 }, { "h", 10.0 } } } } });
}

} // namespace

class GraphEditorFullDiskTest : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KV_NEED_OWN_MOUNTS();
    }

    // The project file is written, the customer is told that its pictures
    // were not copied beside it, and no half-written copy is left.
    void pictureCopiesDoNotFit()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Stick"));
        const QString stick = dir.filePath("Stick");
        const QString source = dir.filePath("Urlaub.jpg");
        QVERIFY(kvtest::writeNoisePicture(source));
        QVERIFY(kvtest::mountTinyDisk(stick));
        auto unmount = qScopeGuard([&] { kvtest::unmountTinyDisk(stick); });

        Workflow workflow(nullptr, nullptr,
                          QVariantMap { { "KURZBEZEICHNUNG", "Tasse" },
                                        { "SIDES", QVariantList { QVariantMap { { "w", 20.0 }, { "h", 10.0 } } } } });
        Canvas canvas(96, 96, &workflow, 0, QString(), false);
        canvas.resize(QSize(600, 400));
        PictureContent* picture = canvas.createPicture(QPoint(100, 100), false);
        QVERIFY(picture && picture->loadFromFile(source, true, true));

        const QString path = stick + "/Tasse.kv5";
        kvtest::ModalAnswerer answerer;
        answerer.answerAll("OK");
        QVERIFY(GraphicFile::saveV2(path, &canvas));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Datei Fehler"));
        const QString text = answerer.last().text;
        QVERIFY2(text.contains(QStringLiteral("nicht alle Bilder")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(stick + "/Tasse_KalvoraV5")), qPrintable(text));
        QCOMPARE(QDir(stick + "/Tasse_KalvoraV5").entryList(QDir::Files | QDir::Hidden), QStringList());

        // The design itself opens again, its picture from where it lies.
        Workflow again(nullptr, nullptr, workflow.GetArtikel());
        Canvas reopened(96, 96, &again, 0, QString(), false);
        QVERIFY(GraphicFile::read(path, &reopened));
        QCOMPARE(reopened.contents().size(), 1);
        QCOMPARE(answerer.count(), 1);
    }

    // The saved design grows beyond the room left on the disk, but stays
    // smaller than a write buffer: the save fails with the message, and the
    // project file saved before stays whole, never cut.
    void projectFileDoesNotFit()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Stick"));
        const QString stick = dir.filePath("Stick");
        QVERIFY(kvtest::mountTinyDisk(stick));
        auto unmount = qScopeGuard([&] { kvtest::unmountTinyDisk(stick); });

        std::unique_ptr<Workflow> workflow(mugWorkflow());
        Canvas canvas(96, 96, workflow.get(), 0, QString(), false);
        canvas.resize(QSize(600, 400));
        canvas.createText(QPoint(100, 100), false);
        const QString path = stick + "/Tasse.kv5";
        kvtest::ModalAnswerer answerer;
        answerer.answerAll("OK");
        QVERIFY(GraphicFile::saveV2(path, &canvas));
        QCOMPARE(answerer.count(), 0);
        const QByteArray before = kvtest::fileBytes(path);
        QVERIFY(!before.isEmpty());

        for (int i = 0; i < 3; ++i)
            canvas.createText(QPoint(100 + 10 * i, 150), false);
        // The grown design, saved where there is room: more than one page of
        // the disk, less than a write buffer.
        const QString elsewhere = dir.filePath("Probe.kv5");
        QVERIFY(GraphicFile::saveV2(elsewhere, &canvas));
        const qint64 grown = QFileInfo(elsewhere).size();
        QVERIFY2(grown > 4096 && grown < 16384, qPrintable(QString::number(grown)));
        QVERIFY(kvtest::fillTinyDisk(stick, "anderes"));

        QVERIFY(!GraphicFile::saveV2(path, &canvas));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Datei Fehler"));
        QCOMPARE(answerer.last().text, QStringLiteral("Fehler beim speichern der Datei '%1'").arg(path));
        QCOMPARE(kvtest::fileBytes(path), before);
        QCOMPARE(QDir(stick).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList { "anderes", "Tasse.kv5" }));
    }
};

KV_TEST_MAIN(GraphEditorFullDiskTest)
#include "tst_grapheditor_fulldisk.moc"
