/*
 * Turns the printed sides of a design into order lines and handles the files and the encrypted
 * state that go with them. A side is a QVariantMap whose saved design sits under "CURRENT_CA"; the
 * helpers read it through storedDesign() and designArticle(), which give empty maps where
 * something is absent. nameSideRender() turns the fixed-name render into a picture named by its
 * hash, and that hash goes into orderLine(). runWorkflowQueue() lets queued editor commands finish
 * while events keep running.
 */
#include "GraphicOrderFile.h"

#include "GraphicFile.h"
#include "PictureHash.h"
#include "Workflow.h"

#include <QCoreApplication>

#include <cmath>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

namespace {

const QString kSideRenderName = QStringLiteral("temp.jpg");

// A JSON null arrives as a valid variant that is null, a missing key as an invalid one; both count
// as not stored.
bool storedValue(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

QVariantMap storedDesign(const QVariantMap& side)
{
    const QVariant stored = side.value(QStringLiteral("CURRENT_CA"));
    return storedValue(stored) ? stored.toMap() : QVariantMap();
}

// Reads the article as saved inside the side's design, not the one currently open in the editor.
// An absent one gives an empty map, so lookups by the callers yield empty values.
QVariantMap designArticle(const QVariantMap& side)
{
    const QVariant artikel = storedDesign(side).value(QStringLiteral("Artikel"));
    return storedValue(artikel) ? artikel.toMap() : QVariantMap();
}

// Moves source to target; a picture of that name is the same picture and is
// kept. `placed` tells whether target is this call's file.
bool placeRender(const QString& source, const QString& target, bool& placed)
{
    placed = false;
    // Success means that the source is gone, whether removed here or absent before. The test comes
    // first because QFile::rename() does not overwrite an existing file.
    if (QFileInfo::exists(target))
        return QFile::remove(source) || !QFileInfo::exists(source);
    placed = QFile::rename(source, target);
    return placed;
}

} // namespace

namespace GraphicOrderFile {

QVariantList printSides(const QVariantMap& artikel)
{
    const QVariant sides = artikel.value(QStringLiteral("SIDES"));
    return storedValue(sides) ? sides.toList() : QVariantList();
}

// For example, 10 cm at 300 dpi is 1181.1 and gives 1181 pixels.
int sidePixels(double centimetres, double dpi)
{
    // Truncated; the small allowance keeps a whole result of the decimal
    // sum (4 cm at 127 dpi is 200) from falling below it in binary.
    return int(std::floor(centimetres * dpi / 2.54 + 1e-6));
}

bool sideHasContent(const QVariantMap& side)
{
    const QVariant content = storedDesign(side).value(QStringLiteral("content"));
    return storedValue(content) && !content.toList().isEmpty();
}

QString orderTitle(const QVariantMap& artikel, const QString& shortName, const QDate& date)
{
    // Product templates from the content service name the product only
    // through the price list's short name.
    QString name = artikel.value(QStringLiteral("BEZEICHNUNG")).toString();
    // Tests for the key and not for text: a "BEZEICHNUNG" that is present but empty stays empty.
    // Name and date are joined without a space.
    if (!artikel.contains(QStringLiteral("BEZEICHNUNG")))
        name = shortName;
    return QLatin1Char(' ') + name + date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString lineArticle(const QVariantMap& side, bool firstLine)
{
    const QVariantMap artikel = designArticle(side);
    const QString number = artikel.value(QStringLiteral("ARTIKELNUMMER")).toString();
    // firstLine refers to the order, not to the side's position: if side 0 has no content, side 1
    // can be the first line and carries the product's number.
    if (firstLine || !artikel.contains(QStringLiteral("SIDEADD")))
        return number;
    return artikel.value(QStringLiteral("SIDEADD")).toString();
}

QVariantList selectedVariantList(const QVariantMap& side)
{
    const QVariant optionValue = designArticle(side).value(QStringLiteral("MAINOPTION"));
    if (!storedValue(optionValue))
        return {};
    const QVariantMap option = optionValue.toMap();
    if (!option.contains(QStringLiteral("ITEM_SELECTED")))
        return {};
    const QVariant selected = option.value(QStringLiteral("ITEM_SELECTED"));
    // ITEMS is keyed by the selected value as text. With "BEZEICHNUNG" "Farbe", ITEM_SELECTED 2
    // and "2" mapped to "Rot", the entry reads "Farbe: Rot"; an unknown key leaves the part after
    // the colon empty.
    const QString itemText = option.value(QStringLiteral("ITEMS")).toMap().value(selected.toString()).toString();
    const QVariantMap entry{
        {QStringLiteral("TAG"), selected},
        {QStringLiteral("BEZEICHNUNG"),
         option.value(QStringLiteral("BEZEICHNUNG")).toString() + QStringLiteral(": ") + itemText}};
    return {entry};
}

int orderQuantity(const QVariantMap& order)
{
    const QVariantList lines = order.value(QStringLiteral("orders")).toList();
    if (lines.isEmpty())
        return 1;
    bool ok = false;
    const int quantity = lines.first().toMap().value(QStringLiteral("Menge")).toInt(&ok);
    // A quantity of 0 becomes 1 and 250 becomes 99; a missing or non-numeric one gives 1.
    return ok ? qBound(1, quantity, 99) : 1;
}

QVariantMap orderLine(const QVariantMap& side, int sideIndex, bool firstLine, const QString& aid,
                      const QString& hash, int quantity)
{
    // "w" and "h" are centimetres: a side of 10 by 15 at 300 dpi gives 1181 by 1771 pixels. These
    // sizes must match the rendered picture, since they are written both as image size and as the
    // original crop rectangle.
    const double dpi = side.value(QStringLiteral("dpi")).toDouble();
    const int width = sidePixels(side.value(QStringLiteral("w")).toDouble(), dpi);
    const int height = sidePixels(side.value(QStringLiteral("h")).toDouble(), dpi);

    QVariantMap line;
    line.insert(QStringLiteral("AID"), aid);
    line.insert(QStringLiteral("Artikel"), lineArticle(side, firstLine));
    line.insert(QStringLiteral("AufnahmeDatum"), QString());
    line.insert(QStringLiteral("Ausschnitt"), true);
    for (const char* name : {"AusschnittRectTop", "AusschnittRectLeft", "AusschnittRectBottom", "AusschnittRectRight",
                             "AusschnittRectOriginalTop", "AusschnittRectOriginalLeft"})
        line.insert(QString::fromLatin1(name), 0);
    line.insert(QStringLiteral("AusschnittRectOriginalBottom"), height);
    line.insert(QStringLiteral("AusschnittRectOriginalRight"), width);
    line.insert(QStringLiteral("BEZEICHNUNG"), side.value(QStringLiteral("BEZEICHNUNG")));
    line.insert(QStringLiteral("CurrentOberflaeche"), QString());
    line.insert(QStringLiteral("DSC"), false);
    line.insert(QStringLiteral("Editiert"), false);
    line.insert(QStringLiteral("ExifOrientation"), 1);
    line.insert(QStringLiteral("FilePath"), side.value(QStringLiteral("BEZEICHNUNG")).toString() + QStringLiteral(".jpg"));
    line.insert(QStringLiteral("Hash"), hash);
    line.insert(QStringLiteral("ImageSizeWidth"), width);
    line.insert(QStringLiteral("ImageSizeHeight"), height);
    line.insert(QStringLiteral("Menge"), quantity);
    line.insert(QStringLiteral("Nummer"), 0);
    line.insert(QStringLiteral("Rotate"), 0);
    line.insert(QStringLiteral("Vollbild"), true);
    line.insert(QStringLiteral("WR"), false);
    line.insert(QStringLiteral("XMLPfad"), QString());
    line.insert(QStringLiteral("id"), 0);
    // Decided by the side's position, not by firstLine, so at most one line per design repeats the
    // option choice.
    if (sideIndex == 0) {
        const QVariantList variants = selectedVariantList(side);
        if (!variants.isEmpty())
            line.insert(QStringLiteral("SelectedVariantList"), variants);
    }
    return line;
}

QString encryptState(const QVariantMap& state)
{
    const QJsonDocument document = QJsonDocument::fromVariant(state);
    return GraphicFile::encryptText(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

bool decryptState(const QString& ca, QVariantMap& state)
{
    // Text decrypted with another key is normally no JSON and fails in the parser. `state` is
    // assigned only after both tests, so the caller's map survives a failure.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(GraphicFile::decryptText(ca).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    state = document.object().toVariantMap();
    return true;
}

void removeSideRender(const QDir& pictures, const QDir& thumbnails)
{
    QFile::remove(pictures.filePath(kSideRenderName));
    QFile::remove(thumbnails.filePath(kSideRenderName));
}

bool sideRenderExists(const QDir& pictures, const QDir& thumbnails)
{
    // Both files are required, and isFile() keeps a folder of that name from counting as a render.
    return QFileInfo(pictures.filePath(kSideRenderName)).isFile() && QFileInfo(thumbnails.filePath(kSideRenderName)).isFile();
}

bool nameSideRender(const QDir& pictures, const QDir& thumbnails, QString& hash, QStringList& written)
{
    hash.clear();
    if (!sideRenderExists(pictures, thumbnails))
        return false;
    // The hash must be taken before the rename, while the print picture still has its temporary
    // name. The thumbnail gets the same name without being hashed itself, which keeps the pair
    // together.
    const QString name = QString::fromLatin1(pictureHash(pictures.absoluteFilePath(kSideRenderName)));
    const QString target = name + QStringLiteral(".jpg");
    bool placed = false;
    if (!placeRender(pictures.filePath(kSideRenderName), pictures.filePath(target), placed))
        return false;
    // Recorded before the thumbnail is tried: if that step fails, the caller still learns which
    // picture is already in place. The list is appended to, never cleared, so it can collect
    // several sides.
    if (placed)
        written << pictures.filePath(target);
    if (!placeRender(thumbnails.filePath(kSideRenderName), thumbnails.filePath(target), placed))
        return false;
    if (placed)
        written << thumbnails.filePath(target);
    // Set last, so a non-empty hash means that both files are in place.
    hash = name;
    return true;
}

bool runWorkflowQueue(Workflow* workflow, int timeoutMs)
{
    // A call from inside a running command would wait for that very command to end, so it is
    // refused at once.
    if (!workflow || workflow->isBusy())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait below now and then, so that the deadline is seen.
    QTimer wake;
    wake.start(50);
    // The commands advance inside processEvents(), which also delivers user input, so callers must
    // expect other slots to run before this returns. On a timeout the remaining commands stay
    // queued; nothing is cancelled here.
    while (workflow->queuedCommands() > 0 || workflow->isBusy()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace GraphicOrderFile
