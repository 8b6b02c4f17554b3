#include "TransferConfig.h"

#include "KalvoraConfig.h"

#include <QMutex>

namespace {

QMutex configMutex;

UploadPorts& portsValue()
{
    static UploadPorts value;
    return value;
}

UploadTiming& timingValue()
{
    static UploadTiming value;
    return value;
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
    QMutexLocker lock(&configMutex);
    return portsValue();
}

void UploadPorts::setCurrent(const UploadPorts& ports)
{
    QMutexLocker lock(&configMutex);
    portsValue() = ports;
}

void UploadPorts::reset()
{
    setCurrent(UploadPorts());
}

UploadTiming UploadTiming::current()
{
    QMutexLocker lock(&configMutex);
    return timingValue();
}

void UploadTiming::setCurrent(const UploadTiming& timing)
{
    QMutexLocker lock(&configMutex);
    timingValue() = timing;
}

void UploadTiming::reset()
{
    setCurrent(UploadTiming());
}
