#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

class BcExpander;
class BcLabel;

// A row of labels separated by small chevrons: the path from the root node
// through the first child of each node. A click on a label that is a link
// reports the id of its node. The bar is hidden while it has no node.
class BreadCrumbBar : public QWidget
{
    Q_OBJECT

public:
    explicit BreadCrumbBar(QWidget* parent = nullptr);
    ~BreadCrumbBar() override;

    // Adds a node below the node parentId (0: no parent). The first node
    // becomes the root whatever its parent id; later nodes need an existing
    // parent and an unused id. Returns id, or 0 when refused.
    quint32 addNode(quint32 id, const QString& name, quint32 parentId);
    void clearNodes();
    // With clickable leaves the last label is a link too (the default).
    void setClickableLeaves(bool clickable);
    bool clickableLeaves() const { return m_clickableLeaves; }

signals:
    void nodeClicked(quint32 id);

public slots:
    void slotLabelClicked(quint32 id);

private:
    struct InternalNode
    {
        InternalNode(quint32 nodeId, const QString& nodeName, InternalNode* parentNode);
        ~InternalNode();
        // Depth-first: this node, then each child's subtree in order.
        InternalNode* find(quint32 nodeId);

        quint32 id;
        QString name;
        InternalNode* parent;
        QList<InternalNode*> children;
        BcLabel* label = nullptr;
        BcExpander* separator = nullptr;
    };

    void relayout();

    InternalNode* m_root = nullptr;
    bool m_clickableLeaves = true;
};

// One label of the bar. Unless it is the last one it looks and acts like a
// link: a left press, Space or the keypad's Enter emits labelClicked().
class BcLabel : public QLabel
{
    Q_OBJECT

public:
    BcLabel(quint32 id, const QString& text, QWidget* parent);

    quint32 id() const { return m_id; }
    bool isLast() const { return m_last; }
    void setLast(bool last);
    bool isHovered() const { return m_hovered; }

signals:
    void labelClicked(quint32 id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_id;
    bool m_last = true;
    bool m_hovered = false;
};

// The 11 x 11 chevron between two labels; it ignores the mouse.
class BcExpander : public QWidget
{
    Q_OBJECT

public:
    BcExpander(quint32 id, QWidget* parent);

    quint32 id() const { return m_id; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_id;
};
