#include "PicturePool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

namespace {

// On the application object, for every copy of this library in the process.
const char kPoolProperty[] = "kvPicturePool";

void configure(QThreadPool* pool)
{
    pool->setObjectName(QStringLiteral("picturePool"));
    pool->setMaxThreadCount(QThread::idealThreadCount());
}

} // namespace

QThreadPool* picturePool()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        static struct Own
        {
            Own() { configure(&pool); }
            QThreadPool pool;
        } own;
        return &own.pool;
    }
    if (auto* known = qobject_cast<QThreadPool*>(app->property(kPoolProperty).value<QObject*>()))
        return known;
    auto* made = new QThreadPool(app);
    configure(made);
    app->setProperty(kPoolProperty, QVariant::fromValue<QObject*>(made));
    return made;
}
