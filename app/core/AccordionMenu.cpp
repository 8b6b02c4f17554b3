#include "AccordionMenu.h"

#include <QLayoutItem>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString withoutMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// True when a and b are the same group or entry: the same id where both
// have one, else the same title.
template <typename T>
bool sameItem(const T& a, const T& b)
{
    if (a.id != 0 && b.id != 0)
        return a.id == b.id;
    return a.title == b.title;
}

// The place of the group or entry `item` in `items`: `preferred` when it
// stands there, else the first, else -1.
template <typename T>
int placeOf(const QList<T>& items, const T& item, int preferred)
{
    if (preferred >= 0 && preferred < items.size() && sameItem(items.at(preferred), item))
        return preferred;
    for (int i = 0; i < items.size(); ++i) {
        if (sameItem(items.at(i), item))
            return i;
    }
    return -1;
}

} // namespace

AccordionMenu::AccordionMenu(QWidget* parent)
    : QWidget(parent)
{
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addStretch(1);
    setObjectName(QStringLiteral("accordionMenu"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#accordionMenu { background: #ffffff; }"
        "QToolButton#accHeader { background: #ececec; border: 1px solid #dcdcdc; color: #3a3a3a; "
        "font-family: Verdana, Geneva, sans-serif; font-size: 13px; font-weight: bold; text-align: left; "
        "padding: 11px 10px; }"
        "QToolButton#accHeader:hover { background: #e2f0fb; }"
        "QToolButton#accHeader:checked { background: #f8bb59; color: #333333; }"
        "QToolButton#accHeader:checked:hover { background: #f8bb59; }"
        "QWidget#accPanel { background: #f6f6f6; border: 1px solid #e2e2e2; }"
        "QPushButton#accItem { background: transparent; border: none; color: #4a4a4a; "
        "font-family: Verdana, Geneva, sans-serif; font-size: 12px; font-weight: normal; text-align: left; "
        "padding: 6px 6px 6px 24px; }"
        "QPushButton#accItem:hover { color: #00a0e3; }"));
}

void AccordionMenu::setGroups(const QList<Group>& groups)
{
    // A refresh of the content that brings the same menu touches nothing:
    // the customer's open group, choice and picture stay as they are.
    if (groups == shown)
        return;

    const QList<Group> before = shown;
    const QList<QToolButton*> oldHeaders = headerButtons;
    const QList<QWidget*> oldPanels = panels;
    while (QLayoutItem* item = layout->takeAt(0))
        delete item; // the widgets stay; those not kept are deleted below

    // A group shown before keeps its header and panel: the place and the
    // state of everything the customer did not see change stay the same.
    QList<int> moved(before.size(), -1);
    headerButtons.clear();
    panels.clear();
    for (int i = 0; i < groups.size(); ++i) {
        int kept = -1;
        for (int j = 0; j < before.size() && kept < 0; ++j) {
            const int k = (i + j) % int(before.size()); // the same place first
            if (moved.at(k) < 0 && before.at(k) == groups.at(i))
                kept = k;
        }
        QToolButton* header = nullptr;
        QWidget* panel = nullptr;
        if (kept >= 0) {
            moved[kept] = i;
            header = oldHeaders.at(kept);
            panel = oldPanels.at(kept);
        } else {
            header = makeHeader(groups.at(i));
            panel = makePanel(groups.at(i));
        }
        layout->addWidget(header);
        layout->addWidget(panel);
        headerButtons.append(header);
        panels.append(panel);
    }
    layout->addStretch(1);
    for (int k = 0; k < before.size(); ++k) {
        if (moved.at(k) >= 0)
            continue;
        // Deleted later: a rebuild may run inside a click of these very
        // buttons.
        oldHeaders.at(k)->hide();
        oldPanels.at(k)->hide();
        oldHeaders.at(k)->deleteLater();
        oldPanels.at(k)->deleteLater();
    }
    shown = groups;
    followChoice(before, moved, groups);
}

void AccordionMenu::followChoice(const QList<Group>& before, const QList<int>& moved, const QList<Group>& groups)
{
    const auto groupNow = [&](int old) {
        if (old < 0 || old >= before.size())
            return -1;
        return moved.at(old) >= 0 ? moved.at(old) : placeOf(groups, before.at(old), old);
    };

    const int open = groupNow(expandedIndex);
    const int group = groupNow(chosenGroup);
    int entry = -1;
    if (group >= 0 && chosenEntry >= 0) {
        entry = moved.at(chosenGroup) >= 0
            ? chosenEntry
            : placeOf(groups.at(group).entries, before.at(chosenGroup).entries.at(chosenEntry), chosenEntry);
    }
    // An entry that is gone takes the choice with it.
    chosenGroup = (chosenEntry >= 0 && entry < 0) ? -1 : group;
    chosenEntry = chosenGroup >= 0 ? entry : -1;
    expandGroup(open);
}

bool AccordionMenu::chosen(Entry* entry) const
{
    if (chosenGroup < 0 || chosenGroup >= shown.size())
        return false;
    const Group& group = shown.at(chosenGroup);
    if (chosenEntry < 0)
        *entry = {group.title, group.image, group.action, group.buttonText, group.id};
    else
        *entry = group.entries.value(chosenEntry);
    return true;
}

QToolButton* AccordionMenu::makeHeader(const Group& group)
{
    auto* header = new QToolButton(this);
    header->setObjectName(QStringLiteral("accHeader"));
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setArrowType(Qt::RightArrow);
    header->setText(QLatin1Char(' ') + withoutMnemonic(group.title));
    // The values are looked up at the click: a header kept for an equal
    // group may stand at another place by then.
    connect(header, &QToolButton::clicked, this, [this, header]() {
        const int i = int(headerButtons.indexOf(header));
        if (i < 0)
            return;
        const Group clicked = shown.at(i); // a copy: the signal may bring new groups
        expandGroup(expandedIndex == i ? -1 : i);
        chosenGroup = i;
        chosenEntry = -1;
        emit entryActivated(clicked.image, clicked.action, clicked.buttonText);
    });
    return header;
}

QWidget* AccordionMenu::makePanel(const Group& group)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("accPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 4, 0, 4);
    panelLayout->setSpacing(0);
    for (int e = 0; e < group.entries.size(); ++e) {
        auto* item = new QPushButton(withoutMnemonic(group.entries.at(e).title), panel);
        item->setObjectName(QStringLiteral("accItem"));
        item->setFlat(true);
        item->setCursor(Qt::PointingHandCursor);
        item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(item, &QPushButton::clicked, this, [this, panel, e]() {
            const int i = int(panels.indexOf(panel));
            if (i < 0 || e >= shown.at(i).entries.size())
                return;
            const Entry clicked = shown.at(i).entries.at(e);
            chosenGroup = i;
            chosenEntry = e;
            emit entryActivated(clicked.image, clicked.action, clicked.buttonText);
        });
        panelLayout->addWidget(item);
    }
    panel->hide();
    return panel;
}

void AccordionMenu::expandGroup(int index)
{
    expandedIndex = index;
    for (int i = 0; i < headerButtons.size(); ++i) {
        const bool open = (i == index);
        headerButtons.at(i)->setChecked(open);
        headerButtons.at(i)->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        panels.at(i)->setVisible(open);
    }
}
