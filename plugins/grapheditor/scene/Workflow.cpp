/*
 * Opens, stacks and closes the editor's canvases through a command queue. The public calls turn a
 * request into a chain, such as reset, master canvas and side image; a zero-delay timer hands it
 * to slotProcessQueue(), and a command that returns false drops the rest. Opening commands end in
 * pushNode() and the reset in popNode(), which keep stack, container and breadcrumb in step. A
 * node without a loaner owns its canvas and can be saved; one with a loaner hands it back when
 * popped. requestExit() and the destructor pop at once, without the queue.
 */
#include "Workflow.h"

#include "AbstractAppliance.h"
#include "App.h"
#include "BreadCrumbBar.h"
#include "ButtonsDialog.h"
#include "Canvas.h"
#include "CanvasAppliance.h"
#include "Container.h"
#include "GraphicFile.h"
#include "SingleResourceLoaner.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

bool present(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// A lender that is an object may be deleted while a command waits or while
// its canvas is lent out; such a lender is gone and gets nothing back.
bool loanerAlive(SingleResourceLoaner* loaner, bool guarded, const QPointer<QObject>& guard)
{
    // Only a guarded loaner can be seen to be gone: guarded stays true while the QPointer turns
    // null. One that is no QObject is taken as alive, so it has to outlive its node.
    return loaner && (!guarded || guard);
}

Workflow::Command command(int type, const QVariant& param, bool flag)
{
    Workflow::Command result;
    result.type = type;
    result.param = param;
    result.flag = flag;
    return result;
}

Workflow::Node node(PlugGui::AbstractAppliance* appliance)
{
    Workflow::Node result;
    result.appliance = appliance;
    return result;
}

} // namespace

Workflow::Workflow(PlugGui::Container* container, BreadCrumbBar* bar, const QVariantMap& artikel, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_bar(bar)
    , m_artikel(artikel)
{
    App::workflow = this;
    if (m_bar)
        connect(m_bar, &BreadCrumbBar::nodeClicked, this, &Workflow::slotNodeClicked);
}

Workflow::~Workflow()
{
    // popNode(false) skips the one step that can fail, the save, so this loop ends. The pops still
    // write to the breadcrumb bar, which therefore has to outlive the workflow.
    while (!m_stack.isEmpty()) {
        qWarning("Workflow::~Workflow: not empty stack. dropping all");
        popNode(false);
    }
    // Another workflow may have put itself here in the meantime; its pointer stays.
    if (App::workflow == this)
        App::workflow = nullptr;
    m_container = nullptr;
}

PlugGui::Container* Workflow::container() const
{
    return m_container;
}

void Workflow::SetArtikel(QVariantMap artikel)
{
    m_artikel = artikel;
    // A numeric 4711 becomes "4711", and a map without the key gets an empty text.
    m_artikel.insert(QStringLiteral("KURZBEZEICHNUNG"), m_artikel.value(QStringLiteral("KURZBEZEICHNUNG")).toString());
}

QVariantMap Workflow::GetArtikel() const
{
    return m_artikel;
}

void Workflow::SetSide(int side)
{
    m_side = side;
}

int Workflow::currentSide() const
{
    return m_side;
}

void Workflow::startCanvas_A()
{
    // The user may refuse the reset; the queue is then cleared and the new canvas is not made, so
    // the reset has to be scheduled first.
    scheduleCommand(command(ResetToLevel, QVariant(), true));
    scheduleCommand(command(MasterCanvas, QVariant(), true));
}

bool Workflow::loadCanvas_A(const QString& fileName, bool takeStoredOption, bool renderSide, QString text)
{
    QString name = fileName;
    if (name.isEmpty())
        name = GraphicFile::getLoadGraphicFile();
    if (name.isEmpty())
        return false;
    scheduleCommand(command(ResetToLevel, QVariant(), true));
    scheduleCommand(command(MasterCanvas, QVariant(name), takeStoredOption));
    if (renderSide)
        scheduleCommand(command(SaveSideImage, QVariant(text), true));
    return true;
}

bool Workflow::loadCanvas_A(QVariantMap map, bool takeStoredOption, bool renderSide)
{
    scheduleCommand(command(ResetToLevel, QVariant(), true));
    scheduleCommand(command(MasterCanvas, QVariant(map), takeStoredOption));
    if (renderSide)
        scheduleCommand(command(SaveSideImage, QVariant(), true));
    return true;
}

void Workflow::stackSlaveCanvas_A(SingleResourceLoaner* loaner)
{
    Command slave = command(SlaveCanvas, QVariant(), false);
    slave.loaner = loaner;
    // A cross cast, as the loaner need not be a QObject. When it is one, guarded records that, so
    // a guard that is null later means deleted and not merely unwatched.
    slave.loanerGuard = loaner ? dynamic_cast<QObject*>(loaner) : nullptr;
    slave.guarded = !slave.loanerGuard.isNull();
    scheduleCommand(slave);
}

void Workflow::SaveImage()
{
    if (!m_stack.isEmpty() && m_container)
        m_stack.last().appliance->saveImage();
}

QVariantMap Workflow::SaveApplianceToMap(bool withSideContents)
{
    if (m_stack.isEmpty())
        return QVariantMap();
    return m_stack.last().appliance->applianceSaveToMap(withSideContents);
}

bool Workflow::requestExit()
{
    if (m_stack.isEmpty())
        return true;
    int changes = 0;
    // Counts masters only, since popNode() saves no canvas that has a loaner. The answer holds for
    // the whole stack, while resetToLevel() asks for each changed master.
    for (const Node& node : std::as_const(m_stack)) {
        if (!node.loaner && node.appliance->appliancePendingChanges())
            ++changes;
    }

    ButtonsDialog dialog(tr("Closing KalvoraV5..."), QString(), QDialogButtonBox::NoButton, false);
    dialog.setMinimumWidth(350);
    dialog.setButtonText(QDialogButtonBox::Cancel, tr("Cancel"));
    if (changes != 0) {
        dialog.setMessage(tr("Are you sure you want to quit and lose your changes?"));
        dialog.setButtonText(QDialogButtonBox::Save, tr("Save"));
        dialog.setButtonText(QDialogButtonBox::Close, tr("Don't Save"));
        dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    } else {
        dialog.setMessage(tr("Are you sure you want to quit?"));
        dialog.setButtonText(QDialogButtonBox::Close, tr("Quit"));
        dialog.setButtons(QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    }
    const int answer = dialog.execute();
    // A dialog closed without a button keeps the editor open, like Cancel.
    if (answer == QDialogButtonBox::Cancel || answer == 0)
        return false;
    const bool save = answer == QDialogButtonBox::Save;
    // Pops from the top, so a lent canvas is back with its loaner before the appliances below are
    // saved. A failed save stops the loop: that node and those below it stay, those above are
    // gone, and the result is false.
    while (!m_stack.isEmpty()) {
        if (!popNode(save))
            break;
    }
    return m_stack.isEmpty();
}

void Workflow::slotNodeClicked(quint32 id)
{
    // The id is the position in the stack counted from 1, which is also the number of nodes to
    // keep. Queued and not run here, because popping rebuilds the bar that is just sending this
    // signal.
    Command reset = command(ResetToLevel, QVariant(id), true);
    reset.keepTopMaster = true;
    scheduleCommand(reset);
}

void Workflow::scheduleCommand(const Command& command)
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &Workflow::slotProcessQueue);
    }
    m_queue.append(command);
    // Starting a running timer again only restarts it, so commands scheduled in a row are run in
    // one pass.
    m_timer->start(0);
}

void Workflow::slotProcessQueue()
{
    // A dialog inside a command runs its own event loop, in which the timer can fire again. A
    // command scheduled there stays queued and the outer loop takes it, unless the running command
    // fails and clears the queue.
    if (m_busy) {
        qWarning("Workflow::slotProcessQueue: nesting detected -FIXME-");
        return;
    }
    m_busy = true;
    while (!m_queue.isEmpty()) {
        const Command command = m_queue.takeFirst();
        if (!processCommand(command))
            m_queue.clear();
    }
    m_busy = false;
}

bool Workflow::processCommand(const Command& command)
{
    switch (command.type) {
    case ResetToLevel:
        return resetToLevel(command);
    case MasterCanvas:
        return masterCanvas(command);
    case SlaveCanvas:
        return slaveCanvas(command);
    case SaveSideImage:
        if (!m_stack.isEmpty() && m_container)
            m_stack.last().appliance->saveImage();
        return true;
    default:
        return false;
    }
}

bool Workflow::resetToLevel(const Command& command)
{
    // Without a parameter toInt() gives 0, which becomes 1, so the bottom appliance stays.
    int level = command.param.toInt();
    if (level < 2)
        level = 1;
    // With masters at index 0 and 1 and a slave at 2, a click on the first node asks for level 1;
    // the newest master raises it to 2 and only the slave is popped.
    if (command.keepTopMaster) {
        // Masters below the newest one are stale after a side switch or a
        // load: the breadcrumb never goes back to them.
        for (int i = int(m_stack.size()) - 1; i >= 0; --i) {
            if (!m_stack.at(i).loaner) {
                level = qMax(level, i + 1);
                break;
            }
        }
    }
    while (m_stack.size() > level) {
        const Node& top = m_stack.last();
        bool save = false;
        if (!top.loaner && top.appliance->appliancePendingChanges()) {
            ButtonsDialog dialog(tr("Datei schließen"), QString(), QDialogButtonBox::NoButton, false);
            dialog.setMinimumWidth(350);
            dialog.setButtonText(QDialogButtonBox::Cancel, tr("Cancel"));
            dialog.setMessage(tr("Möchten Sie die Änderungen speichern?"));
            dialog.setButtonText(QDialogButtonBox::Save, tr("Speichern"));
            dialog.setButtonText(QDialogButtonBox::Close, tr("nicht Speichern"));
            dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Cancel);
            const int answer = dialog.execute();
            // Closed without a button: never discard a design on a guess.
            if (answer == QDialogButtonBox::Cancel || answer == 0)
                return false;
            save = answer == QDialogButtonBox::Save;
        }
        if (!popNode(save))
            return false;
    }
    return true;
}

bool Workflow::masterCanvas(const Command& command)
{
    const int type = command.param.typeId();
    const bool fromFile = present(command.param) && type == QMetaType::QString;
    const bool fromMap = present(command.param) && type == QMetaType::QVariantMap;
    if (fromFile || fromMap) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Has to run before the canvas is made: it may change m_side and m_artikel, from which
        // side, option and border are taken below.
        readBackState(command.param, command.flag);
    }

    QString selected;
    const QVariant option = m_artikel.value(QStringLiteral("MAINOPTION"));
    if (present(option)) {
        const QVariant item = option.toMap().value(QStringLiteral("ITEM_SELECTED"));
        if (present(item))
            selected = item.toString();
    }
    const QVariant borderValue = m_artikel.value(QStringLiteral("CANVASBORDER"));
    const bool border = present(borderValue) ? borderValue.toBool() : true;
    const int dpi = m_container ? m_container->physicalDpiX() : 96;

    auto* canvas = new Canvas(dpi, dpi, this, m_side, selected, border);
    auto* appliance = new CanvasAppliance(canvas, nullptr, m_side);
    pushNode(node(appliance));
    connect(appliance, &CanvasAppliance::AdditionalSideSignal, this, &Workflow::AdditionalSideSignal);

    bool read = true;
    if (fromFile)
        read = GraphicFile::read(command.param.toString(), canvas);
    else if (fromMap)
        read = GraphicFile::read(command.param.toMap(), canvas);
    // Only a warning: the canvas stays on the stack, and the true below lets a queued side image
    // still be rendered.
    if (!read)
        qWarning("Workflow::processCommand: MasterCanvas: can't load canvas. Display error?");
    if (fromFile || fromMap)
        QGuiApplication::restoreOverrideCursor();
    return true;
}

bool Workflow::slaveCanvas(const Command& command)
{
    // The loaner may be deleted between scheduling and now. That is no failure: returning true
    // lets the commands behind it run.
    if (!loanerAlive(command.loaner, command.guarded, command.loanerGuard))
        return true;
    const QVariant resource = command.loaner->takeResource();
    // A void pointer carries no type, so the loaner must have stored exactly a Canvas*;
    // returnResource() gets it back in the same form.
    auto* canvas = static_cast<Canvas*>(resource.value<void*>());
    if (!canvas)
        return true;
    auto* appliance = new CanvasAppliance(canvas, nullptr, m_side);
    Node slave = node(appliance);
    slave.loaner = command.loaner;
    slave.loanerGuard = command.loanerGuard;
    slave.guarded = command.guarded;
    pushNode(slave);
    connect(appliance, &CanvasAppliance::AdditionalSideSignal, this, &Workflow::AdditionalSideSignal);
    return true;
}

void Workflow::pushNode(const Node& node)
{
    if (!m_stack.isEmpty() && m_container)
        m_stack.last().appliance->removeFromApplianceContainer();
    m_stack.append(node);
    if (m_container)
        node.appliance->addToApplianceContainer(m_container);
    updateBreadcrumb();
}

bool Workflow::popNode(bool save)
{
    if (m_stack.isEmpty()) {
        updateBreadcrumb();
        return true;
    }
    // A copy, since removeLast() below destroys the entry.
    const Node node = m_stack.last();
    PlugGui::AbstractAppliance* appliance = node.appliance;
    // The save comes first, while nothing has been taken apart: if it fails, the node is still
    // complete and on the stack.
    if (save && !node.loaner && appliance->appliancePendingChanges()) {
        if (!appliance->applianceSave(QString()))
            return false;
    }

    if (auto* canvasAppliance = dynamic_cast<CanvasAppliance*>(appliance)) {
        // The canvas is taken out before the appliance is deleted. It goes back to a living
        // loaner; a master's canvas, or one whose loaner is gone, is deleted here.
        Canvas* canvas = canvasAppliance->takeCanvas();
        if (loanerAlive(node.loaner, node.guarded, node.loanerGuard))
            node.loaner->returnResource(QVariant::fromValue(static_cast<void*>(canvas)));
        else
            delete canvas;
    } else {
        qWarning("Workflow::popNode: pop of appliance '%s' not handled", appliance->applianceName().toLocal8Bit().constData());
    }

    if (m_container)
        appliance->removeFromApplianceContainer();
    m_stack.removeLast();
    delete appliance;
    if (m_container && !m_stack.isEmpty())
        m_stack.last().appliance->addToApplianceContainer(m_container);
    updateBreadcrumb();
    return true;
}

void Workflow::updateBreadcrumb()
{
    if (m_bar) {
        m_bar->clearNodes();
        // Rebuilt whole after each push and pop. The id is i + 1, so with three nodes a click on
        // id 2 asks resetToLevel() to keep two.
        for (int i = 0; i < m_stack.size(); ++i)
            m_bar->addNode(quint32(i + 1), m_stack.at(i).appliance->applianceName(), quint32(i));
    }
    if (m_container)
        m_container->update();
}
