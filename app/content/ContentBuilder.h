// Turns replies of the content server into the files of the content cache
// ("cache/strapi") and the product templates ("Products"). The network side
// lives in StrapiClient; the same builders also produce the seed content at
// build time, with a stager that takes the pictures from local files.
#pragma once

#include "StrapiRecords.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

// Places a picture named by the content into a local folder and hands back
// its file name at once (the transfer may still be running).
class MediaStager
{
public:
    virtual ~MediaStager() = default;
    virtual QString stageMedia(const QString& url, const QString& dir, const QString& fileName) = 0;
    virtual QString stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                                     int boxWidth, int boxHeight) = 0;
};

namespace ContentBuilder {

// Writes data to path whole or not at all (kvfile::writeWholeFile); a file that already holds
// exactly these bytes is left untouched. False when the write failed.
bool writeFileAtomic(const QString& path, const QByteArray& data);

// The "url" of a media relation attribute ({"data":{"attributes":{"url"}}}).
QString mediaUrl(const QJsonObject& attributes, const QString& name);
// Last segment of the URL's decoded path, without the query.
QString fileNameFromUrl(const QString& url);
// The picture fitted into a white, opaque box of w x h, as PNG; empty when
// the bytes are no picture.
QByteArray scaleIntoBox(const QByteArray& data, int boxWidth, int boxHeight);

// The text of an HTML attribute value: its character references (named,
// decimal, hexadecimal) decoded; unknown references and a bare "&" stay.
QString attributeText(const QString& raw);
// src/href values that contain "/uploads/" are staged (their address as
// attributeText gives it) into dir and pointed to prefix + local file name.
QString rewriteHtmlImages(const QString& html, const QString& dir, const QString& prefix, MediaStager& stager);
// Upload addresses given as "/uploads/..." become rootUrl + "/uploads/...";
// addresses that already carry a scheme and host are left as they are.
QString absolutizeUploads(const QString& html, const QString& rootUrl);

void writeMenu(const QJsonObject& body, const QString& platform, const QString& cacheDir, MediaStager& stager);
// The side menu of another copy of the content cache (copyDir, e.g. the
// starter content unpacked from the seed archive), to be shown from the
// cache at cacheDir: the pictures it names are copied into the cache's media
// folder where they are missing there. The cache's "menu.json" stays.
QList<kvstrapi::MenuNode> menuOfCopy(const QString& copyDir, const QString& cacheDir);
void writeHelp(const QJsonObject& body, const QString& cacheDir, MediaStager& stager);
void writeSettings(const QJsonObject& body, const QString& cacheDir, MediaStager& stager);
void writeStartbilder(const QJsonObject& body, const QString& cacheDir, MediaStager& stager);
// Reads the newest release; writes "release-<platform>.json" only when the
// reply lists one. *listed tells whether it did.
kvstrapi::ReleaseInfo writeRelease(const QJsonObject& body, const QString& platform,
                                   const QString& cacheDir, bool* listed = nullptr);
// Writes "page-<name>.json"; false when the reply holds no entry.
bool writePage(const QJsonObject& body, const QString& name, const QString& rootUrl,
               const QString& cacheDir, MediaStager& stager);

// Article number -> "Setting" object of the product collection.
QHash<QString, QJsonObject> productSettings(const QJsonObject& body);
// Writes one template per editor entry below productsDir ("Settings",
// "img", "html", "html/img"); returns the article numbers written.
// settingsComplete false: settings come from a reading that may have missed
// an entry, so a template whose article it lacks keeps every key of its
// file that the new template does not have.
QStringList writeProductTemplates(const QJsonObject& body, const QHash<QString, QJsonObject>& settings,
                                  const QString& productsDir, MediaStager& stager, bool settingsComplete = true);

} // namespace ContentBuilder
