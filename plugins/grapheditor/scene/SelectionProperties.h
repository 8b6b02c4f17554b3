#pragma once

#include <QList>
#include <QWidget>

class AbstractContent;
class QLabel;
class QToolButton;

// Panel for several selected canvas items: how many there are and a button
// that deletes them all.
class SelectionProperties : public QWidget
{
    Q_OBJECT

public:
    SelectionProperties(QList<AbstractContent*> contents, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QToolButton* deleteButton() const { return m_delete; }

signals:
    void deleteSelection();

private:
    QLabel* m_label;
    QToolButton* m_delete;
};
