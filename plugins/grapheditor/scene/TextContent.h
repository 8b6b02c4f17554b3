#pragma once

#include "AbstractContent.h"

#include <QRect>

class QTextDocument;

// A rich text on the canvas. Its content rectangle takes the natural size
// of the laid-out text; the text is drawn stretched into whatever size the
// item is given afterwards. Shows a placeholder until its text is set.
class TextContent : public AbstractContent
{
    Q_OBJECT
    Q_PROPERTY(QString html READ toHtml WRITE setHtml)

public:
    TextContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent, int snapDistance, int handleSize);
    ~TextContent() override;

    bool isNew() const { return m_isNew; }
    QFont defaultFont() const;
    // Recomputes the natural size of the text and resizes the item to it.
    void updateTextConstraints();

    QString contentName() const override;
    bool fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath) override;
    QVariantMap toMap(const QDir& projectDir) const override;
    void drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode mode) override;
    int contentHeightForWidth(int width) const override;
    ContentProperties* createPropertyWidget(ContentProperties* panel = nullptr) override;
    void selectionChanged(bool selected) override;

public slots:
    QString toHtml() const;
    void setHtml(const QString& htmlCode);
    void setPlainText(const QString& plainText);

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextDocument* m_document;
    QRect m_textRect;
    int m_margin;
    bool m_isNew = true;
};
