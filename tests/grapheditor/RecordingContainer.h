// A container for the tests: it keeps what it was last given and records
// every call in order, one line each:
//   "title:<text>", "scene:<object name or null>", "topbar:<object names
//   joined by ','>", "sidebar:<name or null>", "central:<name or null>",
//   "focus".
#pragma once

#include "AbstractScene.h"
#include "Container.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QStringList>

class RecordingContainer : public PlugGui::Container
{
    Q_OBJECT

public:
    explicit RecordingContainer(QWidget* parent = nullptr)
        : PlugGui::Container(parent)
    {
    }

    QSize sceneViewSize() const override { return viewSize; }

    void applianceSetTitle(const QString& text) override
    {
        title = text;
        calls << QStringLiteral("title:") + text;
    }
    void applianceSetScene(AbstractScene* s) override
    {
        scene = s;
        calls << QStringLiteral("scene:") + nameOf(s);
    }
    void applianceSetTopbar(const QList<QWidget*>& widgets) override
    {
        topbar.clear();
        QStringList names;
        for (QWidget* widget : widgets) {
            topbar << widget;
            names << nameOf(widget);
        }
        calls << QStringLiteral("topbar:") + names.join(QLatin1Char(','));
    }
    void applianceSetSidebar(QWidget* widget) override
    {
        sidebar = widget;
        calls << QStringLiteral("sidebar:") + nameOf(widget);
    }
    void applianceSetCentralwidget(QWidget* widget) override
    {
        central = widget;
        calls << QStringLiteral("central:") + nameOf(widget);
    }
    void applianceSetFocusToScene() override
    {
        ++focusRequests;
        calls << QStringLiteral("focus");
    }

    // The top bar as last given, without widgets destroyed since.
    QList<QWidget*> topbarWidgets() const
    {
        QList<QWidget*> alive;
        for (const QPointer<QWidget>& widget : topbar) {
            if (widget)
                alive << widget.data();
        }
        return alive;
    }
    // Nothing shown: no title, no scene, empty top bar, no side bar or
    // central widget.
    bool isEmpty() const { return title.isEmpty() && !scene && topbar.isEmpty() && !sidebar && !central; }

    static QString nameOf(const QObject* object)
    {
        if (!object)
            return QStringLiteral("null");
        return object->objectName().isEmpty() ? QStringLiteral("?") : object->objectName();
    }

    QSize viewSize = QSize(800, 600);
    QString title;
    QPointer<AbstractScene> scene;
    QList<QPointer<QWidget>> topbar;
    QPointer<QWidget> sidebar;
    QPointer<QWidget> central;
    int focusRequests = 0;
    QStringList calls;
};
