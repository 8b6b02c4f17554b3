// The order file of a gift designed in the graphic editor: one order line
// per printed side with content, each naming the side's rendered picture,
// the encrypted editor state "CA" and the order title "OrderTitel". The
// cart reads the lines with OrderItem::fromVariant; the main program and the
// editor decrypt "CA" to reopen the order.
#pragma once

#include <QDate>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class Workflow;

namespace GraphicOrderFile {

// The product's print sides ("SIDES"); empty without any.
QVariantList printSides(const QVariantMap& artikel);

// Whole pixels of a length in centimetres at dpi (truncated).
int sidePixels(double centimetres, double dpi);

// True when the side's stored design ("CURRENT_CA") holds at least one item.
bool sideHasContent(const QVariantMap& side);

// " " + the product's "BEZEICHNUNG" (its short name from the price list
// when the map has no "BEZEICHNUNG") + the date as "dd.MM.yyyy".
QString orderTitle(const QVariantMap& artikel, const QString& shortName, const QDate& date);

// The article of an order line, from the side's stored design: the first
// line of the order carries the product's "ARTIKELNUMMER", every further
// one the side surcharge "SIDEADD" (the product's number without one).
QString lineArticle(const QVariantMap& side, bool firstLine);

// The option choice of the product as the cart shows it: one entry
// {"TAG", "BEZEICHNUNG"} when the side's stored design holds "MAINOPTION"
// with "ITEM_SELECTED", else an empty list.
QVariantList selectedVariantList(const QVariantMap& side);

// The order line of a printed side whose picture is named `hash`.
// `sideIndex` 0 carries the option choice.
QVariantMap orderLine(const QVariantMap& side, int sideIndex, bool firstLine, const QString& aid,
                      const QString& hash, int quantity);

// The quantity an order file asks for: the "Menge" of its first line,
// within the quantity dialog's 1 to 99; 1 when the file holds no line.
int orderQuantity(const QVariantMap& order);

// The editor state encrypted for "CA", and back. decryptState gives false
// when the text does not decrypt to a JSON object (another key, no text).
QString encryptState(const QVariantMap& state);
bool decryptState(const QString& ca, QVariantMap& state);

// The side render "temp.jpg" in the pictures and the thumbnails folder.
void removeSideRender(const QDir& pictures, const QDir& thumbnails);
bool sideRenderExists(const QDir& pictures, const QDir& thumbnails);

// Names both "temp.jpg" by the picture hash of the print picture: renames
// them to "<hash>.jpg", or drops them when that picture exists already.
// `written` receives the paths that this call put in place. False (and
// `hash` empty) when the render is missing or a rename fails.
bool nameSideRender(const QDir& pictures, const QDir& thumbnails, QString& hash, QStringList& written);

// Runs the workflow's queued commands to their end; false when they do not
// end in time or the queue is already being run (a call from inside it).
bool runWorkflowQueue(Workflow* workflow, int timeoutMs = 60000);

} // namespace GraphicOrderFile
