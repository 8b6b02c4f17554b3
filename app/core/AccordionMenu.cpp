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
    for (QToolButton* header : std::as_const(headerButtons))
        header->deleteLater();
    for (QWidget* panel : std::as_const(panels))
        panel->deleteLater();
    headerButtons.clear();
    panels.clear();
    expandedIndex = -1;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->hide(); // already scheduled for deletion above
        delete item;
    }

    for (int i = 0; i < groups.size(); ++i) {
        const Group& group = groups.at(i);

        auto* header = new QToolButton(this);
        header->setObjectName(QStringLiteral("accHeader"));
        header->setCheckable(true);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        header->setArrowType(Qt::RightArrow);
        header->setText(QLatin1Char(' ') + withoutMnemonic(group.title));
        const QString image = group.image;
        const QString action = group.action;
        const QString buttonText = group.buttonText;
        connect(header, &QToolButton::clicked, this, [this, i, image, action, buttonText]() {
            expandGroup(expandedIndex == i ? -1 : i);
            emit entryActivated(image, action, buttonText);
        });
        layout->addWidget(header);
        headerButtons.append(header);

        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("accPanel"));
        panel->setAttribute(Qt::WA_StyledBackground, true);
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(0, 4, 0, 4);
        panelLayout->setSpacing(0);
        for (const Entry& entry : group.entries) {
            auto* item = new QPushButton(withoutMnemonic(entry.title), panel);
            item->setObjectName(QStringLiteral("accItem"));
            item->setFlat(true);
            item->setCursor(Qt::PointingHandCursor);
            item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const QString entryImage = entry.image;
            const QString entryAction = entry.action;
            const QString entryButtonText = entry.buttonText;
            connect(item, &QPushButton::clicked, this, [this, entryImage, entryAction, entryButtonText]() {
                emit entryActivated(entryImage, entryAction, entryButtonText);
            });
            panelLayout->addWidget(item);
        }
        panel->hide();
        layout->addWidget(panel);
        panels.append(panel);
    }
    layout->addStretch(1);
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
