#include "TransferConfig.h"

#include "KalvoraConfig.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

// The values live on the application object, so the program, its plugins
// (each with its own copy of this library) and a test see the same ones.
const char kPortsProperty[] = "kvUploadPorts";
const char kTimingProperty[] = "kvUploadTiming";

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

UploadTiming UploadTiming::current()
{
    UploadTiming timing;
    const QVariantList set = appValue(kTimingProperty);
    if (set.size() == 2) {
        timing.repeatDelayMs = set.at(0).toInt();
        timing.timeoutMs = set.at(1).toInt();
    }
    return timing;
}

void UploadTiming::setCurrent(const UploadTiming& timing)
{
    setAppValue(kTimingProperty, QVariantList{timing.repeatDelayMs, timing.timeoutMs});
}

void UploadTiming::reset()
{
    setAppValue(kTimingProperty, QVariantList());
}
