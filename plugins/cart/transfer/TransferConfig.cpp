#include "TransferConfig.h"

#include "KalvoraConfig.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075500
#error "The picture upload needs libcurl 7.85 or newer"
#endif

namespace {

// The values live on the application object, so the program, its plugins
// (each with its own copy of this library) and a test see the same ones.
const char kPortsProperty[] = "kvUploadPorts";
const char kTimingProperty[] = "kvUploadTiming";
const char kLibraryProperty[] = "kvUploadLibrary";

QVariantList appValue(const char* name)
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(name).toList() : QVariantList();
}

void setAppValue(const char* name, const QVariantList& value)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(name, value);
}

} // namespace

UploadPorts::UploadPorts()
    : first(KV_UPLOAD_PORT)
    , second(KV_UPLOAD_PORT_ALT)
{
}

UploadPorts::UploadPorts(int first, int second)
    : first(first)
    , second(second)
{
}

int UploadPorts::next(int port) const
{
    return port == first ? second : first;
}

UploadPorts UploadPorts::current()
{
    const QVariantList set = appValue(kPortsProperty);
    return set.size() == 2 ? UploadPorts(set.at(0).toInt(), set.at(1).toInt()) : UploadPorts();
}

void UploadPorts::setCurrent(const UploadPorts& ports)
{
    setAppValue(kPortsProperty, QVariantList{ports.first, ports.second});
}

void UploadPorts::reset()
{
    setAppValue(kPortsProperty, QVariantList());
}

int UploadTiming::seconds(int ms)
{
    return std::max(1, (ms + 999) / 1000);
}

UploadTiming UploadTiming::current()
{
    UploadTiming timing;
    const QVariantList set = appValue(kTimingProperty);
    if (set.size() == 3) {
        timing.repeatDelayMs = set.at(0).toInt();
        timing.timeoutMs = set.at(1).toInt();
        timing.stallMs = set.at(2).toInt();
    }
    return timing;
}

void UploadTiming::setCurrent(const UploadTiming& timing)
{
    setAppValue(kTimingProperty, QVariantList{timing.repeatDelayMs, timing.timeoutMs, timing.stallMs});
}

void UploadTiming::reset()
{
    setAppValue(kTimingProperty, QVariantList());
}

QString UploadLibrary::refusal() const
{
    if (supported())
        return QString();
    return QCoreApplication::translate("UploadLibrary",
                                       "Die Bilder können nicht übertragen werden: Die Programmbibliothek libcurl auf "
                                       "diesem Rechner (Version %1) ist zu alt; nötig ist Version %2 oder neuer. Bitte "
                                       "aktualisieren Sie libcurl und senden Sie den Auftrag dann erneut.")
        .arg(versionText.isEmpty() ? QCoreApplication::translate("UploadLibrary", "unbekannt") : versionText,
             QLatin1String(kMinimumText));
}

UploadLibrary UploadLibrary::current()
{
    UploadLibrary library;
    const QVariantList set = appValue(kLibraryProperty);
    if (set.size() == 3) {
        library.version = set.at(0).toUInt();
        library.versionText = set.at(1).toString();
        library.tlsText = set.at(2).toString();
        return library;
    }
    if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW)) {
        library.version = info->version_num;
        library.versionText = QString::fromLatin1(info->version);
        library.tlsText = QString::fromLatin1(info->ssl_version ? info->ssl_version : "");
    }
    return library;
}

void UploadLibrary::setCurrent(const UploadLibrary& library)
{
    setAppValue(kLibraryProperty, QVariantList{library.version, library.versionText, library.tlsText});
}

void UploadLibrary::reset()
{
    setAppValue(kLibraryProperty, QVariantList());
}
