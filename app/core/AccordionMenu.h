// The collapsible side menu of the start page: one header button per group,
// below it a panel with the group's entries; at most one group is open. The
// menu remembers the customer's place (the open group and the header or
// entry last clicked) across new groups: see setGroups.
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
        // What identifies the entry in every menu it comes in, whatever its
        // title (the content's id); 0: none known, the title stands for it.
        int id = 0;

        friend bool operator==(const Entry& a, const Entry& b)
        {
            return a.title == b.title && a.image == b.image && a.action == b.action && a.buttonText == b.buttonText
                && a.id == b.id;
        }
        friend bool operator!=(const Entry& a, const Entry& b) { return !(a == b); }
    };

    struct Group
    {
        QString title;
        QString image;
        QString action;
        QString buttonText;
        QList<Entry> entries;
        int id = 0; // as Entry::id

        friend bool operator==(const Group& a, const Group& b)
        {
            return a.title == b.title && a.image == b.image && a.action == b.action && a.buttonText == b.buttonText
                && a.entries == b.entries && a.id == b.id;
        }
        friend bool operator!=(const Group& a, const Group& b) { return !(a == b); }
    };

    explicit AccordionMenu(QWidget* parent = nullptr);

    // Shows these groups. Groups equal to those shown keep their widgets (the
    // same groups again change nothing at all); the others are built anew.
    // The open group stays open while it is shown, and the header or entry
    // the customer clicked last stays chosen while it is shown in that group,
    // renamed or not: a group or entry is the same when its id is (where
    // both have one), else when its title is.
    void setGroups(const QList<Group>& groups);
    void expandGroup(int index);
    // The values of the header or entry the customer clicked last (a header
    // as an entry of the group's own values and id); false when nothing is
    // chosen.
    bool chosen(Entry* entry) const;

    // The groups shown, as last handed to setGroups.
    QList<Group> groups() const { return shown; }
    QList<QToolButton*> headers() const { return headerButtons; }
    QList<QWidget*> entryPanels() const { return panels; }
    int expanded() const { return expandedIndex; }

signals:
    void entryActivated(const QString& image, const QString& action, const QString& buttonText);

private:
    QToolButton* makeHeader(const Group& group);
    QWidget* makePanel(const Group& group);
    // Where the customer's choice is in `groups` (shown before as `before`,
    // whose widgets now stand at `moved`, -1 where built anew).
    void followChoice(const QList<Group>& before, const QList<int>& moved, const QList<Group>& groups);

    QVBoxLayout* layout = nullptr;
    QList<Group> shown;
    QList<QToolButton*> headerButtons;
    QList<QWidget*> panels;
    int expandedIndex = -1;
    // The customer's choice: the group and its entry (-1: the header
    // itself); chosenGroup -1 when nothing is chosen.
    int chosenGroup = -1;
    int chosenEntry = -1;
};
