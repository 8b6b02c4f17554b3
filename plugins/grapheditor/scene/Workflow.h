#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

class BreadCrumbBar;
class QTimer;
class SingleResourceLoaner;
namespace PlugGui {
class AbstractAppliance;
class Container;
}

// The graphic editor's one workflow: a stack of appliances of which only the
// top one is on the container, mirrored in the breadcrumb bar, changed only
// through a queue of commands that run one after the other on the next turn
// of the event loop. It also keeps the article map of the product being
// designed and the index of the print side being edited; every canvas reads
// and writes the shared map through it (App::workflow).
class Workflow : public QObject
{
    Q_OBJECT

public:
    enum CommandType { ResetToLevel = 0, MasterCanvas = 1, SlaveCanvas = 2, SaveSideImage = 3 };

    struct Command
    {
        int type = ResetToLevel;
        QVariant param;
        // MasterCanvas: take over the option choice stored in the loaded state.
        bool flag = false;
        // SlaveCanvas: the item that lends its canvas.
        SingleResourceLoaner* loaner = nullptr;
        // ResetToLevel from the breadcrumb: never below the topmost master.
        bool keepTopMaster = false;
        // The loaner as an object (when it is one), to see it deleted.
        QPointer<QObject> loanerGuard;
        bool guarded = false;
    };

    struct Node
    {
        PlugGui::AbstractAppliance* appliance = nullptr;
        // Null for a master canvas; the lender of a slave canvas.
        SingleResourceLoaner* loaner = nullptr;
        QPointer<QObject> loanerGuard;
        bool guarded = false;
    };

    // Container and bar may be null; sets App::workflow.
    Workflow(PlugGui::Container* container, BreadCrumbBar* bar, const QVariantMap& artikel,
             QObject* parent = nullptr);
    // Pops what is left without saving and clears App::workflow.
    ~Workflow() override;

    // Replaces the map and stores "KURZBEZEICHNUNG" again as text.
    void SetArtikel(QVariantMap artikel);
    QVariantMap GetArtikel() const;

    void SetSide(int side);
    int currentSide() const;

    PlugGui::Container* container() const;
    BreadCrumbBar* breadCrumbBar() const { return m_bar; }

    // A new, empty canvas for the article map and side on top of the bottom
    // appliance.
    void startCanvas_A();
    // A project file (asked for when the name is empty) on top of the bottom
    // appliance; false when no file was chosen and nothing was scheduled.
    bool loadCanvas_A(const QString& fileName, bool takeStoredOption, bool renderSide, QString text);
    // A state map on top of the bottom appliance.
    bool loadCanvas_A(QVariantMap map, bool takeStoredOption, bool renderSide);
    // An appliance for the canvas that the loaner lends out.
    void stackSlaveCanvas_A(SingleResourceLoaner* loaner);
    // The top appliance renders its side now (not queued).
    void SaveImage();
    // The top appliance's state; an empty map on an empty stack.
    QVariantMap SaveApplianceToMap(bool withSideContents);
    // Asks whether the editor may close and empties the stack; true when it
    // is empty afterwards.
    bool requestExit();

    // The appliances, bottom first.
    QList<Node> stack() const { return m_stack; }
    int queuedCommands() const { return int(m_queue.size()); }
    // True while the queue is being run.
    bool isBusy() const { return m_busy; }

signals:
    void SetSliderFromArtikel(QVariantMap artikel);
    void AdditionalSideSignal(int sides);

public slots:
    void slotNodeClicked(quint32 id);
    void slotProcessQueue();

private:
    void scheduleCommand(const Command& command);
    bool processCommand(const Command& command);
    bool resetToLevel(const Command& command);
    bool masterCanvas(const Command& command);
    bool slaveCanvas(const Command& command);
    // Side, article map and option choice of a stored state (file or map).
    void readBackState(const QVariant& source, bool takeStoredOption);
    void pushNode(const Node& node);
    bool popNode(bool save);
    void updateBreadcrumb();

    // Not owned; reads as null once the container is gone.
    QPointer<PlugGui::Container> m_container;
    BreadCrumbBar* m_bar;
    QTimer* m_timer = nullptr;
    QList<Command> m_queue;
    bool m_busy = false;
    QList<Node> m_stack;
    QVariantMap m_artikel;
    int m_side = 0;
};
