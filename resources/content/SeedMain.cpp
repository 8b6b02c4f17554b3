// kv_content_seed: builds the seed content at build time. The sample
// collections go through the same builders as the replies of the content
// server; pictures come from SampleContent instead of the network. The
// result is the folder layout of the application data folder ("cache/strapi"
// and "Products"), which the build packs into "strapi-seed.zip".
//
//   kv_content_seed <output folder>

#include "ContentBuilder.h"
#include "ContentPaths.h"
#include "SampleContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTextStream>

namespace {

class LocalStager : public MediaStager
{
public:
    QString stageMedia(const QString& url, const QString& dir, const QString& fileName) override
    {
        if (url.isEmpty())
            return {};
        const QString name = fileName.isEmpty() ? ContentBuilder::fileNameFromUrl(url) : fileName;
        const QString local = ContentPaths::resolveInside(dir, name);
        if (local.isEmpty())
            return {};
        if (!QFileInfo::exists(local)) {
            const QByteArray bytes = SampleContent::renderUpload(ContentBuilder::fileNameFromUrl(url));
            if (bytes.isEmpty() || !ContentBuilder::writeFileAtomic(local, bytes))
                failed = true;
        }
        return name;
    }

    QString stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                             int boxWidth, int boxHeight) override
    {
        if (url.isEmpty() || fileName.isEmpty())
            return {};
        const QString local = ContentPaths::resolveInside(dir, fileName);
        if (local.isEmpty())
            return {};
        if (!QFileInfo::exists(local)) {
            const QByteArray png = ContentBuilder::scaleIntoBox(
                SampleContent::renderUpload(ContentBuilder::fileNameFromUrl(url)), boxWidth, boxHeight);
            if (png.isEmpty() || !ContentBuilder::writeFileAtomic(local, png))
                failed = true;
        }
        return fileName;
    }

    bool failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: kv_content_seed <output folder>" << Qt::endl;
        return 2;
    }
    const QString out = QDir(args.at(1)).absolutePath();
    QDir(out).removeRecursively();
    const QString cacheDir = out + QStringLiteral("/cache/strapi");
    if (!QDir().mkpath(cacheDir + QStringLiteral("/media"))) {
        err << "kv_content_seed: cannot create " << cacheDir << Qt::endl;
        return 1;
    }

    LocalStager stager;
    const QString platform = QStringLiteral("mac"); // the platform of the main program's menu
    ContentBuilder::writeMenu(SampleContent::collection(QStringLiteral("software-menues")), platform, cacheDir, stager);
    ContentBuilder::writeHelp(SampleContent::collection(QStringLiteral("software-hilfes")), cacheDir, stager);
    ContentBuilder::writeSettings(SampleContent::collection(QStringLiteral("software-einstellung")), cacheDir, stager);
    ContentBuilder::writeStartbilder(SampleContent::collection(QStringLiteral("software-startbilds")), cacheDir, stager);

    // The newest active release of each platform, as the server would answer.
    const QJsonArray releases = SampleContent::collection(QStringLiteral("software-releases"))
                                    .value(QLatin1String("data")).toArray();
    for (const QString& scope : {QStringLiteral("mac"), QStringLiteral("win")}) {
        QJsonObject newest;
        QString newestDate;
        for (const QJsonValue& v : releases) {
            const QJsonObject a = v.toObject().value(QLatin1String("attributes")).toObject();
            if (a.value(QLatin1String("Plattform")).toString() != scope || !a.value(QLatin1String("Aktiv")).toBool())
                continue;
            const QString date = a.value(QLatin1String("Veroeffentlicht")).toString();
            if (newest.isEmpty() || date > newestDate) {
                newest = v.toObject();
                newestDate = date;
            }
        }
        ContentBuilder::writeRelease(QJsonObject{{QStringLiteral("data"), QJsonArray{newest}}}, scope, cacheDir);
    }

    // Legal pages: the server's upload addresses are relative, so the root
    // address plays no part when the pictures come from local files.
    const QJsonArray pages = SampleContent::collection(QStringLiteral("dsgvos")).value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : pages) {
        const QString name = v.toObject().value(QLatin1String("attributes")).toObject()
                                 .value(QLatin1String("Titel")).toString();
        ContentBuilder::writePage(QJsonObject{{QStringLiteral("data"), QJsonArray{v}}}, name, QString(), cacheDir, stager);
    }

    const auto settings = ContentBuilder::productSettings(SampleContent::collection(QStringLiteral("software-produkts")));
    const QStringList written = ContentBuilder::writeProductTemplates(
        SampleContent::collection(QStringLiteral("editor-produktsettings")), settings,
        out + QStringLiteral("/Products"), stager);

    if (stager.failed || written.isEmpty()) {
        err << "kv_content_seed: sample content incomplete" << Qt::endl;
        return 1;
    }
    return 0;
}
