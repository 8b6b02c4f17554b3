#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace {

// The one property of the application object that leads a copy of this
// library to the process's objects; read and written on the application's
// thread only.
const char kObjectsProperty[] = "kvProcessObjects";

// This copy's way to them.
std::atomic<ProcessObjects*> known{nullptr};

ProcessObjects* findOrMake(QCoreApplication* app)
{
    ProcessObjects* objects = known.load();
    if (!objects)
        objects = static_cast<ProcessObjects*>(app->property(kObjectsProperty).value<void*>());
    // Made once and kept for the rest of the process: whatever goes as the
    // application object ends may still look for its slot.
    if (!objects)
        objects = new ProcessObjects;
    if (!app->property(kObjectsProperty).isValid())
        app->setProperty(kObjectsProperty, QVariant::fromValue(static_cast<void*>(objects)));
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->application != app) {
            // What was set for an earlier application object went with it
            // (the objects themselves go with theirs).
            objects->settingsGroupNames.clear();
            objects->workingCopyHolders.clear();
            objects->fixedPriceTime = QDateTime();
            objects->uploadPorts.reset();
            objects->uploadTiming.reset();
            objects->uploadLibrary.reset();
            objects->orderApiHost.clear();
            objects->orderApiTiming.reset();
            objects->application = app;
        }
    }
    known.store(objects);
    return objects;
}

// Every copy finds or makes them as the application object is made, or as
// its library is loaded when that exists already: on the application's
// thread, before any other thread of the copy asks.
void findProcessObjects()
{
    findOrMake(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(findProcessObjects)

ProcessObjects* ProcessObjects::get()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (ProcessObjects* objects = known.load())
        return objects;
    if (QThread::currentThread() != app->thread())
        return nullptr;
    return findOrMake(app);
}
