/*
 * Saves a design as an encrypted JSON text file, gathers copies of its pictures in a folder beside
 * it, and loads such files again. Saving runs from versionDocument() through the canvas's
 * saveToJson() to the picture copies, then to encryption and the file write; loading goes back
 * through readDocument() to loadFromJson(). With a project file, the canvas gets its path before
 * its content is saved or loaded. The replaceable file name asker is the one piece of state kept
 * between calls.
 */
#include "GraphicFile.h"

#include "Canvas.h"
#include "Crypto.h"
#include "KalvoraConfig.h"
#include "PictureHash.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// A function-local static is built on first use, so an asker can be set at any point of start-up.
// It starts empty, which means the real file dialogs.
GraphicFile::FileNameAsker& fileNameAsker()
{
    static GraphicFile::FileNameAsker asker;
    return asker;
}

// The context string must stay "GraphicFile", since translations are looked up by context and
// source text together.
QString tr(const char* text)
{
    return QCoreApplication::translate("GraphicFile", text);
}

// False when a picture that was to be copied could not be.
bool copyPictures(const QVariantList& contents, const QDir& folder)
{
    bool complete = true;
    for (const QVariant& element : contents) {
        // An element without a picture gives an empty map here and is skipped by the next test, so
        // texts and other items need no special case.
        const QVariantMap picture = element.toMap().value(QStringLiteral("picture")).toMap();
        if (!picture.contains(QStringLiteral("picture_urls")) || !picture.contains(QStringLiteral("Hash")))
            continue;
        const QStringList urls = picture.value(QStringLiteral("picture_urls")).toStringList();
        if (urls.isEmpty())
            continue;
        // Only the first address is copied. A failure is remembered but does not end the loop, so
        // the remaining pictures still get their copy.
        if (!GraphicFile::CopyAssetFile(urls.first(), picture.value(QStringLiteral("Hash")).toString(), folder))
            complete = false;
    }
    return complete;
}

} // namespace

QString GraphicFile::getLoadGraphicFile()
{
    return askFileName(DialogKind::Open, tr("Select the file"),
                       QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), tr("Graphic (*.kv5)"));
}

QString GraphicFile::getSaveGraphicFile(const QString& suggestion)
{
    QString name = askFileName(DialogKind::Save, tr("Select the file"), suggestion, tr("Graphic (*.kv5)"));
    // "card" becomes "card.kv5" and "card.v2" becomes "card.v2.kv5", while "card.KV5" stays as it
    // is. An empty name must stay empty, because callers read it as cancelled.
    if (!name.isEmpty() && !name.endsWith(QStringLiteral(".kv5"), Qt::CaseInsensitive))
        name += QStringLiteral(".kv5");
    return name;
}

bool GraphicFile::saveV2(const QString& path, const Canvas* canvas)
{
    QJsonDocument document = versionDocument();
    // Saving gives the canvas its new path (title, base of relative picture
    // paths); the canvas object itself is the caller's.
    const_cast<Canvas*>(canvas)->setFilePath(path);
    canvas->saveToJson(document);

    QDir folder(QFileInfo(path).absolutePath());
    const QString assetName = assetFolderName(path);
    if (!folder.exists(assetName))
        folder.mkdir(assetName);
    // When the folder cannot be made, the copies go beside the project.
    folder.cd(assetName);

    // Pictures sit in two places: the document's own content and the stored state of each side
    // under "Artikel". Missing keys turn into empty lists, so a design without sides simply copies
    // nothing there.
    const QVariantMap map = document.object().toVariantMap();
    bool copied = copyPictures(map.value(QStringLiteral("content")).toList(), folder);
    const QVariantList sides = map.value(QStringLiteral("Artikel")).toMap().value(QStringLiteral("SIDES")).toList();
    for (const QVariant& side : sides) {
        const QVariantMap state = side.toMap().value(QStringLiteral("CURRENT_CA")).toMap();
        // The copy runs before the flag is touched, so every side is tried even after an earlier
        // one failed.
        if (!copyPictures(state.value(QStringLiteral("content")).toList(), folder))
            copied = false;
    }

    // The encrypted text is Base64, hence plain ASCII, and toLatin1() loses nothing. Umlauts in
    // the design are already inside the encrypted UTF-8 JSON.
    const QByteArray text = encryptText(QString::fromUtf8(document.toJson(QJsonDocument::Indented))).toLatin1();
    // The folder was chosen in the file dialog: a missing one is not made.
    kvfile::WriteOptions options;
    options.makeFolder = false;
    QString error;
    if (!kvfile::writeWholeFile(path, text, &error, options)) {
        qWarning().noquote() << error;
        QMessageBox::warning(nullptr, tr("Datei Fehler"), tr("Fehler beim speichern der Datei '%1'").arg(path),
                             QMessageBox::Ok);
        return false;
    }
    // The design is saved, but it cannot be opened elsewhere or after its
    // pictures have moved, as the customer relies on: say so.
    if (!copied)
        QMessageBox::warning(nullptr, tr("Datei Fehler"),
                             tr("Der Entwurf wurde gespeichert, aber nicht alle Bilder konnten in den Ordner '%1' "
                                "kopiert werden (ist der Datenträger voll?). Der Entwurf findet diese Bilder nur, "
                                "solange sie an ihrem bisherigen Ort liegen.")
                                 .arg(QDir::toNativeSeparators(folder.absolutePath())),
                             QMessageBox::Ok);
    return true;
}

bool GraphicFile::CopyAssetFile(QString source, QString name, QDir folder)
{
    // One to five letters or digits: "png" and "jpeg" pass, while a source without a suffix is
    // refused.
    static const QRegularExpression suffixRule(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QFileInfo sourceInfo(source);
    const QString suffix = sourceInfo.suffix();
    if (!isValidPictureHash(name) || !suffixRule.match(suffix).hasMatch())
        return true;
    // canRead() asks whether an image format handler accepts the file, without decoding the whole
    // picture. Skipped sources return true because false is reserved for a copy that was due and
    // failed.
    if (!sourceInfo.isFile() || !QImageReader(source).canRead())
        return true;
    const QString target = folder.absoluteFilePath(name + QLatin1Char('.') + suffix);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to catch that case.
    const QFileInfo targetInfo(target);
    // An existing copy is kept; a link in its place is never written through.
    if (targetInfo.exists() || targetInfo.isSymLink())
        return true;
    return QFile::copy(source, target);
}

bool GraphicFile::read(const QString& path, Canvas* canvas)
{
    QJsonDocument document;
    // The file is read and parsed completely before the canvas is touched, so a failure leaves the
    // current design in place.
    if (!readDocument(path, document)) {
        QMessageBox::critical(nullptr, tr("Loading error"), tr("Unable to load the file %1").arg(path),
                              QMessageBox::Ok);
        return false;
    }
    // Must come before loadFromJson(), as the file path is the base of relative picture paths.
    canvas->setFilePath(path);
    canvas->loadFromJson(document);
    return true;
}

bool GraphicFile::read(QVariantMap document, Canvas* canvas)
{
    QJsonDocument json = QJsonDocument::fromVariant(document);
    canvas->loadFromJson(json);
    // There is no file that could fail here, so the result is true in every case.
    return true;
}

QVariantMap GraphicFile::saveToMap(const Canvas* canvas)
{
    QJsonDocument document = versionDocument();
    canvas->saveToJson(document);
    return document.object().toVariantMap();
}

bool GraphicFile::readDocument(const QString& path, QJsonDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString plain = decryptText(QString::fromLatin1(file.readAll()));
    file.close();
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(plain.toUtf8(), &error);
    // Text decrypted with the wrong key normally ends here as a parse error. A JSON array is
    // refused too, and document is assigned only on success, so the caller's value survives a
    // failure.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return false;
    document = parsed;
    return true;
}

QString GraphicFile::encryptText(const QString& plain)
{
    // Must use the same key and IV as decryptText(), or saved projects no longer turn back into
    // their JSON.
    return Crypto().encryptAES(plain, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
}

QString GraphicFile::decryptText(const QString& text)
{
    return Crypto().decryptAES(text, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
}

QDir GraphicFile::assetFolder(const QString& projectPath)
{
    const QFileInfo info(projectPath);
    return QDir(info.absolutePath() + QLatin1Char('/') + assetFolderName(projectPath));
}

QString GraphicFile::assetFolderName(const QString& projectPath)
{
    // baseName() stops at the first dot, so "card.v2.kv5" gives "card_KalvoraV5". Changing this
    // rule would separate existing projects from their folders.
    return QFileInfo(projectPath).baseName() + QStringLiteral("_KalvoraV5");
}

void GraphicFile::setFileNameAsker(FileNameAsker asker)
{
    fileNameAsker() = std::move(asker);
}

QString GraphicFile::askFileName(DialogKind kind, const QString& caption, const QString& startPath,
                                 const QString& filter)
{
    if (fileNameAsker())
        return fileNameAsker()(kind, caption, startPath, filter);
    if (kind == DialogKind::Open)
        return QFileDialog::getOpenFileName(nullptr, caption, startPath, filter);
    return QFileDialog::getSaveFileName(nullptr, caption, startPath, filter);
}

QJsonDocument GraphicFile::versionDocument()
{
    // Built from a map so that the document is already a JSON object when the canvas adds its
    // content.
    QVariantMap head;
    head.insert(QStringLiteral("format"), 1);
    head.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    return QJsonDocument::fromVariant(head);
}
