/*
 * Keeps a tree of nodes and shows one path through it as a row of labels with chevrons in between.
 * Changes to the tree or to the link setting end in relayout(), which walks down from the root,
 * creates the widgets that are missing and puts them into a fresh layout. A press or key on a link
 * label travels as labelClicked() to the bar, which passes the id on as nodeClicked(). Nodes own
 * their label and chevron, although these are child widgets of the bar too.
 */
#include "BreadCrumbBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

// ---------------------------------------------------------------------------
// BreadCrumbBar

BreadCrumbBar::InternalNode::InternalNode(quint32 nodeId, const QString& nodeName, InternalNode* parentNode)
    : id(nodeId)
    , name(nodeName)
    , parent(parentNode)
{
}

BreadCrumbBar::InternalNode::~InternalNode()
{
    // Nodes that were never on the shown path have null widgets, which delete accepts. Deleting a
    // widget also takes it off the bar's list of children, so Qt does not delete it again.
    qDeleteAll(children);
    delete label;
    delete separator;
}

BreadCrumbBar::InternalNode* BreadCrumbBar::InternalNode::find(quint32 nodeId)
{
    if (id == nodeId)
        return this;
    for (InternalNode* child : std::as_const(children)) {
        if (InternalNode* found = child->find(nodeId))
            return found;
    }
    return nullptr;
}

BreadCrumbBar::BreadCrumbBar(QWidget* parent)
    : QWidget(parent)
{
    relayout();
}

BreadCrumbBar::~BreadCrumbBar()
{
    // Has to happen in this body: the QWidget destructor deletes the remaining child widgets
    // afterwards, and the nodes would then hold pointers to labels already gone.
    delete m_root;
}

quint32 BreadCrumbBar::addNode(quint32 id, const QString& name, quint32 parentId)
{
    InternalNode* parentNode = nullptr;
    if (m_root) {
        // Ids are unique over the whole tree, including siblings that are not shown.
        if (m_root->find(id)) {
            qWarning("BreadCrumbBar::addNode: already present a node with id 0x%x. skipping", id);
            return 0;
        }
        // Once there is a root, parent id 0 and unknown parents are refused: with node 1 as root,
        // node 2 below parent 1 goes in, while node 3 with parent 0 returns 0.
        parentNode = parentId ? m_root->find(parentId) : nullptr;
        if (!parentNode) {
            qWarning("BreadCrumbBar::addNode: can't add more than 1 node to the root");
            return 0;
        }
    }
    auto* node = new InternalNode(id, name, parentNode);
    if (parentNode)
        parentNode->children.append(node);
    if (!m_root)
        m_root = node;
    relayout();
    return id;
}

void BreadCrumbBar::clearNodes()
{
    delete m_root;
    m_root = nullptr;
    relayout();
}

void BreadCrumbBar::setClickableLeaves(bool clickable)
{
    if (clickable == m_clickableLeaves)
        return;
    m_clickableLeaves = clickable;
    relayout();
}

void BreadCrumbBar::slotLabelClicked(quint32 id)
{
    emit nodeClicked(id);
}

void BreadCrumbBar::relayout()
{
    // Deleting a layout leaves its widgets alone.
    delete layout();
    // A widget accepts a new layout only when it has none, which is why the old one goes first.
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(7, 2, 7, 2);
    box->setSpacing(6);

    if (!m_root) {
        hide();
        return;
    }
    show();

    InternalNode* node = m_root;
    while (node) {
        // Labels are kept from one layout to the next, so the signal is connected once per label.
        if (!node->label) {
            node->label = new BcLabel(node->id, node->name, this);
            connect(node->label, &BcLabel::labelClicked, this, &BreadCrumbBar::slotLabelClicked);
        }
        // Worked out anew on each pass, because a former leaf becomes a link as soon as it has a
        // child, even with clickable leaves off.
        node->label->setLast(node->children.isEmpty() && !m_clickableLeaves);
        node->label->show();
        box->addWidget(node->label);
        if (node->children.isEmpty()) {
            delete node->separator;
            node->separator = nullptr;
            break;
        }
        if (!node->separator)
            node->separator = new BcExpander(node->id, this);
        node->separator->show();
        box->addWidget(node->separator);
        node = node->children.first();
    }
    box->addStretch(10);
    update();
}

// ---------------------------------------------------------------------------
// BcLabel

BcLabel::BcLabel(quint32 id, const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_id(id)
{
    setLast(true);
}

void BcLabel::setLast(bool last)
{
    m_last = last;
    // The colours come from the bar's palette: the label's own window-text
    // colour is the link colour after it has been a link.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::WindowText,
                 base.color(last ? QPalette::WindowText : QPalette::Link));
    setPalette(pal);
    setCursor(last ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFocusPolicy(last ? Qt::NoFocus : Qt::StrongFocus);
    update();
}

void BcLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (!m_last && event->button() == Qt::LeftButton) {
        // Accepted after the base handler, which may leave the event ignored, so that the press
        // does not go on to the bar.
        event->accept();
        emit labelClicked(m_id);
    }
}

void BcLabel::keyPressEvent(QKeyEvent* event)
{
    QLabel::keyPressEvent(event);
    if (!m_last && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Enter)) {
        event->accept();
        emit labelClicked(m_id);
    }
}

void BcLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_hovered = true;
    update();
}

void BcLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hovered = false;
    update();
}

void BcLabel::paintEvent(QPaintEvent* event)
{
    if (!m_last && m_hovered) {
        // This painter ends with its block, before QLabel opens its own on the same widget.
        // Drawing first also puts the line beneath the text.
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawLine(0, height() - 2, width(), height() - 2);
    }
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        option.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

// ---------------------------------------------------------------------------
// BcExpander

BcExpander::BcExpander(quint32 id, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
{
    setFixedSize(11, 11);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BcExpander::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Midlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Right to left mirrors the chevron about x = 5, the middle of the 11 pixels: its tip moves
    // from x = 7 to x = 3.
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        painter.drawLine(7, 1, 3, 5);
        painter.drawLine(3, 5, 7, 9);
    } else {
        painter.drawLine(3, 1, 7, 5);
        painter.drawLine(7, 5, 3, 9);
    }
}
