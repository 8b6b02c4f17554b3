#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class AbstractScene;

namespace PlugGui {

// The widget that shows the appliance on top of the workflow's stack. It
// never asks the appliance for anything: the appliance publishes its title,
// scene, top bar, side bar and central widget into it. The container lays the
// widgets out (re-parenting them) but does not own them.
class Container : public QWidget
{
    Q_OBJECT

public:
    explicit Container(QWidget* parent = nullptr);
    ~Container() override;

    // Size of the visible area of the view that shows the scene.
    virtual QSize sceneViewSize() const = 0;
    // An empty text means no title.
    virtual void applianceSetTitle(const QString& title) = 0;
    // Null removes the scene from the view.
    virtual void applianceSetScene(AbstractScene* scene) = 0;
    // The complete top bar in display order; an empty list empties it.
    virtual void applianceSetTopbar(const QList<QWidget*>& widgets) = 0;
    virtual void applianceSetSidebar(QWidget* widget) = 0;
    virtual void applianceSetCentralwidget(QWidget* widget) = 0;
    virtual void applianceSetFocusToScene() = 0;
};

} // namespace PlugGui
