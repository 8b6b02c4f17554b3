/*
 * Holds what an appliance shows (title, scene, top bar, sidebar and central widget) and mirrors it
 * into the container it is attached to. The setters store first and forward only while a container
 * is set, so content can be prepared beforehand; attaching then pushes the stored state in one go.
 * Detaching blanks the container but keeps the stored state, ready for the next one. The command
 * and save methods are fallbacks that log a warning.
 */
#include "AbstractAppliance.h"

#include "AbstractScene.h"
#include "Container.h"

#include <QVariant>

namespace PlugGui {

AbstractAppliance::AbstractAppliance() = default;

AbstractAppliance::~AbstractAppliance()
{
    // Only reports leftovers and deletes nothing. A QPointer is null once its widget is gone, so
    // three top bar widgets with one deleted, a live sidebar and no central widget count as 3.
    QList<QPointer<QWidget>> widgets = m_topbarWidgets;
    widgets << m_sidebarWidget << m_centralWidget;
    int alive = 0;
    for (const QPointer<QWidget>& widget : std::as_const(widgets)) {
        if (widget)
            ++alive;
    }
    if (alive > 0)
        qWarning("AbstractAppliance::~AbstractAppliance: some pointers (%d) not destroyed", alive);
    if (m_scene)
        qWarning("AbstractAppliance::~AbstractAppliance: scene not taken before destroying");
}

bool AbstractAppliance::applianceCommand(int command)
{
    qWarning("AbstractAppliance::applianceCommand: current appliance '%s' doesn't handle command %d",
             applianceName().toLocal8Bit().constData(), command);
    return false;
}

bool AbstractAppliance::appliancePendingChanges() const
{
    return false;
}

bool AbstractAppliance::applianceSave(const QString& filePath)
{
    qWarning("AbstractAppliance::applianceSaveAs: saving not implemented for %s to '%s'",
             applianceName().toLocal8Bit().constData(), filePath.toLocal8Bit().constData());
    return true;
}

bool AbstractAppliance::addToApplianceContainer(Container* container)
{
    // The old container is blanked while m_container still points to it, even when the same
    // container is passed again. Passing null just leaves the appliance without one.
    if (onContainer()) {
        qWarning("AbstractAppliance::addToContainer: removing from previous container");
        detach();
        m_container.clear();
    }
    m_container = container;
    if (onContainer()) {
        m_container->applianceSetTitle(m_windowTitle);
        m_container->applianceSetScene(m_scene.data());
        updateContainerTopbar();
        m_container->applianceSetSidebar(m_sidebarWidget.data());
        m_container->applianceSetCentralwidget(m_centralWidget.data());
    }
    return true;
}

void AbstractAppliance::removeFromApplianceContainer()
{
    if (!onContainer()) {
        qWarning("AbstractAppliance::removeFromContainer: not on container");
        return;
    }
    detach();
    m_container.clear();
}

Container* AbstractAppliance::applianceContainer() const
{
    return m_container.data();
}

AbstractScene* AbstractAppliance::applianceScene() const
{
    return m_scene.data();
}

QList<QWidget*> AbstractAppliance::topbarWidgets() const
{
    QList<QWidget*> widgets;
    for (const QPointer<QWidget>& widget : m_topbarWidgets) {
        if (widget)
            widgets.append(widget.data());
    }
    return widgets;
}

void AbstractAppliance::windowTitleSet(const QString& title)
{
    m_windowTitle = title;
    if (onContainer())
        m_container->applianceSetTitle(title);
}

void AbstractAppliance::sceneSet(AbstractScene* scene)
{
    m_scene = scene;
    if (onContainer())
        m_container->applianceSetScene(scene);
}

void AbstractAppliance::sceneClear()
{
    m_scene.clear();
    if (onContainer())
        m_container->applianceSetScene(nullptr);
}

void AbstractAppliance::topbarAddWidget(QWidget* widget, bool rightSide, int index)
{
    if (!widget)
        return;
    // Set before the list goes to the container, so the property is already there when
    // applianceSetTopbar runs.
    widget->setProperty("@rechteSeite", rightSide);
    // The index counts stored entries, including those of destroyed widgets: with three entries, 1
    // inserts before the second, while -1 or 3 appends.
    if (index >= 0 && index < m_topbarWidgets.size())
        m_topbarWidgets.insert(index, QPointer<QWidget>(widget));
    else
        m_topbarWidgets.append(QPointer<QWidget>(widget));
    updateContainerTopbar();
}

void AbstractAppliance::updateContainerTopbar()
{
    if (onContainer())
        m_container->applianceSetTopbar(topbarWidgets());
}

void AbstractAppliance::setFocusToScene()
{
    if (onContainer())
        m_container->applianceSetFocusToScene();
}

bool AbstractAppliance::onContainer() const
{
    return !m_container.isNull();
}

// Needs a non-null m_container, which is not checked here; both callers test onContainer first and
// clear the pointer afterwards.
void AbstractAppliance::detach()
{
    m_container->applianceSetTitle(QString());
    m_container->applianceSetScene(nullptr);
    m_container->applianceSetTopbar(QList<QWidget*>());
    m_container->applianceSetSidebar(nullptr);
    m_container->applianceSetCentralwidget(nullptr);
}

} // namespace PlugGui
