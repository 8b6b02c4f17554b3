// The collapsible side menu of the start page: one header button per group,
// below it a panel with the group's entries; at most one group is open.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

class AccordionMenu : public QWidget
{
    Q_OBJECT

public:
    struct Entry
    {
        QString title;
        QString image;
        QString action;
        QString buttonText;
    };

    struct Group
    {
        QString title;
        QString image;
        QString action;
        QString buttonText;
        QList<Entry> entries;
    };

    explicit AccordionMenu(QWidget* parent = nullptr);

    void setGroups(const QList<Group>& groups);
    void expandGroup(int index);

    QList<QToolButton*> headers() const { return headerButtons; }
    QList<QWidget*> entryPanels() const { return panels; }
    int expanded() const { return expandedIndex; }

signals:
    void entryActivated(const QString& image, const QString& action, const QString& buttonText);

private:
    QVBoxLayout* layout = nullptr;
    QList<QToolButton*> headerButtons;
    QList<QWidget*> panels;
    int expandedIndex = -1;
};
