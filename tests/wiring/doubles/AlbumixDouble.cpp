#include "AlbumixDouble.h"

namespace {
QVariant pointer(const void* p)
{
    // Keeps just the address as a number, so an entry can be compared after the object is gone;
    // null becomes 0.
    return QVariant::fromValue(reinterpret_cast<quintptr>(p));
}
} // namespace

AlbumixDouble::AlbumixDouble(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("albumixDouble"));
}

void AlbumixDouble::initialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString subGroup,
                               QVariantMap* debugMap, QString artikelFilter, QVariantMap artikelMap)
{
    log.add(QStringLiteral("initialize"), {pointer(parent), pointer(preis), warengruppe, subGroup,
                                           pointer(debugMap), artikelFilter, artikelMap});
}

void AlbumixDouble::reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString aid,
                                 QString subGroup, QVariantMap* debugMap, QString artikelFilter,
                                 QVariantMap artikelMap)
{
    // The aid sits at index 4 here, which moves subGroup from index 4 in an initialize entry to
    // index 5.
    log.add(QStringLiteral("reinitialize"), {pointer(parent), pointer(preis), warengruppe, aid, subGroup,
                                             pointer(debugMap), artikelFilter, artikelMap});
}

void AlbumixDouble::CancelThumbThread()
{
    log.add(QStringLiteral("CancelThumbThread"));
}

int AlbumixDouble::getItemCount()
{
    log.add(QStringLiteral("getItemCount"));
    return itemCount;
}

void AlbumixDouble::SetSubGroup(QString subGroup)
{
    log.add(QStringLiteral("SetSubGroup"), {subGroup});
}

void AlbumixDouble::DeleteAll()
{
    log.add(QStringLiteral("DeleteAll"));
    // Later getItemCount calls answer 0 until a test sets the property again.
    itemCount = 0;
}

void AlbumixDouble::GetSelection(QMimeData* mimeData)
{
    // Formats and bytes are copied during the call, as the entry must not depend on the mime data
    // living on; null is logged as an invalid QVariant.
    log.add(QStringLiteral("GetSelection"), {CallLog::describe(mimeData)});
}

void AlbumixDouble::SafeToFile(QString filename)
{
    log.add(QStringLiteral("SafeToFile"), {filename});
}

void AlbumixDouble::LoadFromFile(QString filename)
{
    log.add(QStringLiteral("LoadFromFile"), {filename});
}

void AlbumixDouble::LoadArtikelinfo(QVariantMap ArtikelMap)
{
    log.add(QStringLiteral("LoadArtikelinfo"), {ArtikelMap});
}
