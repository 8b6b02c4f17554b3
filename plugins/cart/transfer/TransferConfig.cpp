/*
 * Keeps replacements for the ports, timings and libcurl details in ProcessObjects, where each is
 * optional. A current() returns a copy built from the replacement or, without one, from the
 * defaults or the loaded library; setCurrent() stores a replacement and reset() removes it. A copy
 * already taken does not follow later changes.
 */
#include "TransferConfig.h"

#include "KalvoraConfig.h"
#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075500
#error "The picture upload needs libcurl 7.85 or newer"
#endif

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
    // A port outside the pair also leads to the first: with the pair 5 and 6, port 6 gives 5 and
    // so does port 7.
    return port == first ? second : first;
}

UploadPorts UploadPorts::current()
{
    const auto set = ProcessObjects::read([](const ProcessObjects& objects) { return objects.uploadPorts; });
    return set ? UploadPorts(set->first, set->second) : UploadPorts();
}

void UploadPorts::setCurrent(const UploadPorts& ports)
{
    ProcessObjects::write(
        [&ports](ProcessObjects& objects) { objects.uploadPorts = std::make_pair(ports.first, ports.second); });
}

void UploadPorts::reset()
{
    ProcessObjects::write([](ProcessObjects& objects) { objects.uploadPorts.reset(); });
}

int UploadTiming::seconds(int ms)
{
    // Adding 999 before the integer division rounds up: 2500 gives 3499 / 1000 = 3, and 15000
    // stays 15. For 0 the division gives 0, which is raised to 1.
    return std::max(1, (ms + 999) / 1000);
}

UploadTiming UploadTiming::current()
{
    UploadTiming timing;
    const auto set = ProcessObjects::read([](const ProcessObjects& objects) { return objects.uploadTiming; });
    if (set) {
        // The array has no names for its values, so the order here must match the one in
        // setCurrent().
        timing.repeatDelayMs = (*set)[0];
        timing.timeoutMs = (*set)[1];
        timing.stallMs = (*set)[2];
    }
    return timing;
}

void UploadTiming::setCurrent(const UploadTiming& timing)
{
    const std::array<int, 3> set{timing.repeatDelayMs, timing.timeoutMs, timing.stallMs};
    ProcessObjects::write([&set](ProcessObjects& objects) { objects.uploadTiming = set; });
}

void UploadTiming::reset()
{
    ProcessObjects::write([](ProcessObjects& objects) { objects.uploadTiming.reset(); });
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
    const auto set = ProcessObjects::read([](const ProcessObjects& objects) { return objects.uploadLibrary; });
    if (set) {
        library.version = set->version;
        library.versionText = set->versionText;
        library.tlsText = set->tlsText;
        return library;
    }
    // This asks the library that is running, while the check at the top of the file covers the
    // headers compiled against. Without an answer version stays 0, so supported() is false.
    if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW)) {
        library.version = info->version_num;
        library.versionText = QString::fromLatin1(info->version);
        // ssl_version is null in a libcurl built without TLS; tlsText is then empty.
        library.tlsText = QString::fromLatin1(info->ssl_version ? info->ssl_version : "");
    }
    return library;
}

void UploadLibrary::setCurrent(const UploadLibrary& library)
{
    const ProcessObjects::CurlLibrary set{library.version, library.versionText, library.tlsText};
    ProcessObjects::write([&set](ProcessObjects& objects) { objects.uploadLibrary = set; });
}

void UploadLibrary::reset()
{
    ProcessObjects::write([](ProcessObjects& objects) { objects.uploadLibrary.reset(); });
}
