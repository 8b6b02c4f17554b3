// Tab widget of the print-order page and its dialogs: tabs with two-line
// rich-text captions and a trash button, addressed by a UID kept in the tab
// data; takes dropped pictures and hands them on as the payload
// "application/x-kvitemdata".
#pragma once

#include <QList>
#include <QPointer>
#include <QTabBar>
#include <QUrl>
#include <QVariant>
#include <QTabWidget>

class QMimeData;

class RichTextTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit RichTextTabBar(QWidget* parent = nullptr);

    void SetTabUID(int index, unsigned int uid);
    // Index of the first tab carrying `uid`, -1 if none.
    int GetTabIDX(unsigned int uid) const;
    // Sets the two caption lines of a tab (rich text); builds the caption
    // widget with its trash button on the first call for the tab.
    void setTabText(int index, const QString& line1, const QString& line2);
    using QTabBar::setTabText;
    // Makes the caption widget of the next tab ahead of its first caption
    // (hidden until then; it is given its look and the lines it will
    // likely show now, so that its fonts and text are laid out), and drops
    // it unused.
    void makeCaptionAhead(const QString& line1, const QString& line2);
    void dropCaptionAhead();

signals:
    void DelButtonClickedSignal(int TabIDX);

public slots:
    void DelButtonClicked(bool checked = false);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The caption widget with its labels and trash button, without text.
    QWidget* makeCaption();

    QPointer<QWidget> captionAhead;
};

class RichTextTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit RichTextTabWidget(QWidget* parent = nullptr);

    RichTextTabBar* tabBar() const;
    void SetTabUID(int index, unsigned int uid);
    int GetTabIDX(unsigned int uid) const;
    // Whether a trash click may delete (false while thumbnails are made).
    void DelButtonEnable(bool enable);
    bool delButtonEnabled() const { return m_delEnabled; }

    // The question shown before a tab is emptied.
    static QString deleteQuestion(int gesamtmenge, const QString& name, const QString& oberflaeche);
    // The payload for dropped URLs: every existing local file with its hash.
    static QList<QVariant> itemsForUrls(const QList<QUrl>& urls);
    // Whether a drag of these URLs is offered a drop (a supported picture
    // suffix, case ignored).
    static bool acceptsUrls(const QList<QUrl>& urls);

signals:
    void StartArtikelSelector(const QMimeData* mimeData);
    void AllTabsRemovedSignal();

public slots:
    void SetTabTextSlot(unsigned int uid, QString line1, QString line2);
    void DelButtonClicked(int TabIDX);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void tabRemoved(int index) override;

private:
    bool m_delEnabled = true;
};
