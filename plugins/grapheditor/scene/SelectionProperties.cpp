/*
 * Builds a small panel that tells how many canvas items are selected; its button only emits
 * deleteSelection, so the deleting is left to whoever is connected to that signal.
 */
#include "SelectionProperties.h"

#include "PictureContent.h"
#include "ProjectList.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

SelectionProperties::SelectionProperties(QList<AbstractContent*> contents, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Auswahl"));
    const int count = contents.size();
    // With 3 contents of which 2 are pictures the sizes differ, so the label says "3 Objekte".
    const bool allPictures = projectList<AbstractContent, PictureContent>(contents).size() == count;
    m_label = new QLabel(allPictures ? tr("%1 Bilder ausgewählt").arg(count) : tr("%1 Objekte ausgewählt").arg(count),
                         this);
    m_delete = new QToolButton(this);
    m_delete->setText(tr("Löschen"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label, 0, 0, 1, 2);
    layout->addWidget(m_delete, 1, 0);
    connect(m_delete, &QToolButton::clicked, this, &SelectionProperties::deleteSelection);
}
