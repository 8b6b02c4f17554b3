/*
 * Reads and writes the RSS feed of releases and picks the release to offer. parse streams through
 * the XML and fills one Item at a time, write produces the same structure, and chooseUpdate works
 * on the resulting list alone. parse and write share the namespace string, by which the feed's own
 * elements and the signature attribute are told from plain RSS.
 */
#include "UpdateFeed.h"

#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace UpdateFeed {

// Elements are matched by this string, not by their prefix. If it changes, parse passes over the
// version, minimum and signature in feeds written with the old one.
const char* const kNamespace = "https://www.tarnwell.de/xmlns/kalvora-update";

// items and error must not be null. Unknown elements are passed over, and an item is kept even
// without a version; chooseUpdate drops such items.
bool parse(const QByteArray& xml, QList<Item>* items, QString* error)
{
    items->clear();
    const QString ns = QString::fromLatin1(kNamespace);
    QXmlStreamReader reader(xml);
    bool sawRss = false;
    Item current;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            // The first start element decides: any root other than rss ends the call.
            if (!sawRss) {
                if (name != QLatin1String("rss")) {
                    *error = QStringLiteral("no RSS document");
                    return false;
                }
                sawRss = true;
                continue;
            }
            if (name == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
                current = Item();
                inItem = true;
            } else if (inItem && name == QLatin1String("title") && reader.namespaceUri().isEmpty()) {
                // inItem keeps the channel's own title out. readElementText moves on to the
                // closing tag; a child element inside the text is an error, which ends the loop
                // through atEnd.
                current.title = reader.readElementText().trimmed();
            } else if (inItem && reader.namespaceUri() == ns && name == QLatin1String("version")) {
                current.version = reader.readElementText().trimmed();
            } else if (inItem && reader.namespaceUri() == ns && name == QLatin1String("minimumSystemVersion")) {
                current.minimumSystemVersion = reader.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("enclosure") && reader.namespaceUri().isEmpty()) {
                const QXmlStreamAttributes attributes = reader.attributes();
                current.url = QUrl(attributes.value(QLatin1String("url")).toString().trimmed());
                // A missing or unreadable length gives 0.
                current.length = attributes.value(QLatin1String("length")).toLongLong();
                current.signature = QByteArray::fromBase64(
                    attributes.value(ns, QLatin1String("edSignature")).toString().trimmed().toLatin1());
            }
        } else if (reader.isEndElement() && inItem && reader.name() == QLatin1String("item")) {
            inItem = false;
            items->append(current);
        }
    }
    if (reader.hasError() || !sawRss) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("no RSS document");
        // Items completed before the error are dropped too, so a broken feed yields none.
        items->clear();
        return false;
    }
    return true;
}

QByteArray write(const QString& channelTitle, const QList<Item>& items)
{
    const QString ns = QString::fromLatin1(kNamespace);
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Declared ahead of the root, so that it lands on rss and everything inside can use the
    // prefix.
    writer.writeNamespace(ns, QStringLiteral("kvu"));
    writer.writeStartElement(QStringLiteral("rss"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    writer.writeStartElement(QStringLiteral("channel"));
    writer.writeTextElement(QStringLiteral("title"), channelTitle);
    for (const Item& item : items) {
        writer.writeStartElement(QStringLiteral("item"));
        // An item without a title comes back from parse with its version as the title.
        writer.writeTextElement(QStringLiteral("title"), item.title.isEmpty() ? item.version : item.title);
        writer.writeTextElement(ns, QStringLiteral("version"), item.version);
        if (!item.minimumSystemVersion.isEmpty())
            writer.writeTextElement(ns, QStringLiteral("minimumSystemVersion"), item.minimumSystemVersion);
        writer.writeStartElement(QStringLiteral("enclosure"));
        writer.writeAttribute(QStringLiteral("url"), item.url.toString());
        writer.writeAttribute(QStringLiteral("length"), QString::number(item.length));
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("application/zip"));
        writer.writeAttribute(ns, QStringLiteral("edSignature"), QString::fromLatin1(item.signature.toBase64()));
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

bool chooseUpdate(const QList<Item>& items, const QString& currentVersion, const QString& systemVersion,
                  Item* chosen)
{
    const QVersionNumber current = QVersionNumber::fromString(currentVersion);
    const QVersionNumber system = QVersionNumber::fromString(systemVersion);
    bool found = false;
    QVersionNumber best;
    for (const Item& item : items) {
        const QVersionNumber version = QVersionNumber::fromString(item.version);
        // Drops unreadable versions, the running one and older ones, so a downgrade is never
        // chosen.
        if (version.isNull() || QVersionNumber::compare(version, current) <= 0)
            continue;
        if (!item.minimumSystemVersion.isEmpty()) {
            const QVersionNumber minimum = QVersionNumber::fromString(item.minimumSystemVersion);
            // The limit holds only if both versions can be read; otherwise the item stays in the
            // running.
            if (!minimum.isNull() && !system.isNull() && QVersionNumber::compare(system, minimum) < 0)
                continue;
        }
        // Strictly greater: of two items with the same version, the first in the feed stays.
        if (!found || QVersionNumber::compare(version, best) > 0) {
            found = true;
            best = version;
            *chosen = item;
        }
    }
    return found;
}

} // namespace UpdateFeed
