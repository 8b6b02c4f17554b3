/*
 * Logs what the graphic editor is asked to do, with the arguments in call order, and carries none
 * of it out. No method here returns a result, so the log is the only trace a call leaves.
 */
#include "CollagixDouble.h"

namespace {
QVariant pointer(const void* p)
{
    return QVariant::fromValue(reinterpret_cast<quintptr>(p));
}
} // namespace

CollagixDouble::CollagixDouble(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("collagixDouble"));
}

void CollagixDouble::initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                                QVariantMap artikelMap)
{
    log.add(QStringLiteral("initialize"), {pointer(parent), pointer(preis), warengruppe, artikelMap});
}

void CollagixDouble::reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                                  QVariantMap artikelMap, QString aid)
{
    // Unlike the photo-book double, the aid comes last here: index 4 holds the article map and
    // index 5 the aid.
    log.add(QStringLiteral("reinitialize"), {pointer(parent), pointer(preis), warengruppe, artikelMap, aid});
}

void CollagixDouble::GetSelection(QMimeData* mimeData)
{
    // Logs the content rather than the pointer, because the entry may be read after the mime data
    // is gone.
    log.add(QStringLiteral("GetSelection"), {CallLog::describe(mimeData)});
}

void CollagixDouble::SafeToFile(QString filename, int menge)
{
    log.add(QStringLiteral("SafeToFile"), {filename, menge});
}

void CollagixDouble::LoadFromFile(QString filename)
{
    log.add(QStringLiteral("LoadFromFile"), {filename});
}
