#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class AbstractScene;

namespace PlugGui {

class Container;

// One editing activity of the graphic editor. It owns what it shows (title,
// scene, top-bar widgets, side bar, central widget) and publishes it into
// the container it is placed on; while it is on no container nothing is
// published and the next addToApplianceContainer() publishes everything.
// A concrete appliance derives from QObject first and from this class
// second, and lists it with Q_INTERFACES so that qobject_cast finds it.
//
// Misuse is reported as a warning line and otherwise ignored.
class AbstractAppliance
{
public:
    AbstractAppliance();
    // Does not detach from the container (the workflow removes the
    // appliance first); only reports widgets and a scene still alive.
    virtual ~AbstractAppliance();

    virtual QString applianceName() const = 0;
    // Number of print sides that hold content.
    virtual int applianceSides() const = 0;
    virtual bool applianceCommand(int command);
    virtual bool appliancePendingChanges() const;
    virtual bool applianceSave(const QString& filePath);
    virtual void saveImage() = 0;
    virtual QVariantMap applianceSaveToMap(bool allSides) = 0;

    // Always true. Detaches from a previous container first (with a
    // warning), then publishes everything into the new one; null leaves the
    // appliance on no container.
    bool addToApplianceContainer(Container* container);
    // Empties every place of the container and leaves it.
    void removeFromApplianceContainer();

    // The container the appliance is on, or null.
    Container* applianceContainer() const;
    QString applianceWindowTitle() const { return m_windowTitle; }
    AbstractScene* applianceScene() const;
    // The top-bar widgets that still exist, in display order.
    QList<QWidget*> topbarWidgets() const;

protected:
    void windowTitleSet(const QString& title);
    void sceneSet(AbstractScene* scene);
    void sceneClear();
    // Null is ignored. Marks the widget with "@rechteSeite" = rightSide and
    // inserts it at index when 0 <= index < count, else appends it.
    void topbarAddWidget(QWidget* widget, bool rightSide = false, int index = -1);
    void updateContainerTopbar();
    void setFocusToScene();

private:
    bool onContainer() const;
    void detach();

    QString m_windowTitle;
    QPointer<AbstractScene> m_scene;
    QList<QPointer<QWidget>> m_topbarWidgets;
    QPointer<QWidget> m_sidebarWidget;
    QPointer<QWidget> m_centralWidget;
    QPointer<Container> m_container;
};

} // namespace PlugGui

Q_DECLARE_INTERFACE(PlugGui::AbstractAppliance, "PlugGui::AbstractAppliance")
