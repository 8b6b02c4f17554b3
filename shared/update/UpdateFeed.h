// The update feed: an RSS 2.0 document whose items describe the published
// releases. Each item carries, in a namespace of our own, the version, an
// optional minimum system version and an enclosure with the download's
// address, length and Ed25519 signature (Base64):
//
//   <rss version="2.0" xmlns:kvu="https://www.tarnwell.de/xmlns/kalvora-update">
//    <channel><title>KalvoraV5</title>
//     <item><title>5.3.0</title><kvu:version>5.3.0</kvu:version>
//      <kvu:minimumSystemVersion>11.0</kvu:minimumSystemVersion>
//      <enclosure url="https://..." length="1234" type="application/zip" kvu:edSignature="..."/>
//     </item>
//    </channel>
//   </rss>
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace UpdateFeed {

extern const char* const kNamespace;

struct Item
{
    QString title;
    QString version;
    QString minimumSystemVersion; // empty: no limit
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // raw bytes (decoded from Base64)
};

// The items of a feed; false with error for a document that is no feed.
bool parse(const QByteArray& xml, QList<Item>* items, QString* error);
QByteArray write(const QString& channelTitle, const QList<Item>& items);

// The newest item above currentVersion whose minimum system version is met
// by systemVersion; false when there is none.
bool chooseUpdate(const QList<Item>& items, const QString& currentVersion, const QString& systemVersion,
                  Item* chosen);

} // namespace UpdateFeed
