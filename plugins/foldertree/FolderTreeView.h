// One folder tree of the panel. It never scrolls by itself: its height
// follows its content (corrected 100, 500 and 1500 ms after the last change)
// and the panel's scroll area scrolls the whole column.
#pragma once

#include <QString>
#include <QTimer>
#include <QTreeView>

class QResizeEvent;
class QWheelEvent;

class FolderTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

    void setStartPath(const QString& path) { startPath = path; }
    QString getStartPath() const { return startPath; }

    QSize sizeHint() const override;

    // Sum of the heights of all rows the view shows below `parent`.
    int expandedItemsCount(const QModelIndex& parent) const;

public slots:
    void resizeTreeEvent(QResizeEvent* event);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void wheelEvent(QWheelEvent* event) override;

private slots:
    void ExpandCollapseSlot();
    void TimerEndShort();
    void TimerEndMiddle();
    void TimerEndLate();

private:
    void startTimers();
    void correctSize();

    QTimer timerShort;
    QTimer timerMiddle;
    QTimer timerLate;
    QString startPath;
};
