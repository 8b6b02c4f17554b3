#pragma once

#include <QMainWindow>

class QAction;
class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QTextEdit;

// Rich-text editor of a canvas text: a text edit under one fixed tool bar
// with the edit commands, character formats, alignments, text colour, font
// and size. A main window turned into a plain child widget.
class TextEdit : public QMainWindow
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget* parent = nullptr);

    // HTML when the text looks like rich text, else plain text.
    void setText(const QString& text);
    // HTML for Qt::RichText, plain text for every other format.
    QString text(Qt::TextFormat format) const;

    QTextEdit* textEdit() const { return m_textEdit; }

private slots:
    void textBold();
    void textUnderline();
    void textItalic();
    void textFamily(const QString& family);
    void textSize(const QString& size);
    void textColor();
    void textAlign(QAction* action);
    void currentCharFormatChanged(const QTextCharFormat& format);
    void cursorPositionChanged();
    void clipboardDataChanged();

private:
    void setupToolBars();
    void mergeFormatOnWordOrSelection(const QTextCharFormat& format);
    void fontChanged(const QFont& font);
    void colorChanged(const QColor& colour);

    QAction* m_actionTextBold = nullptr;
    QAction* m_actionTextUnderline = nullptr;
    QAction* m_actionTextItalic = nullptr;
    QAction* m_actionTextColor = nullptr;
    QAction* m_actionAlignLeft = nullptr;
    QAction* m_actionAlignCenter = nullptr;
    QAction* m_actionAlignRight = nullptr;
    QAction* m_actionAlignJustify = nullptr;
    QAction* m_actionUndo = nullptr;
    QAction* m_actionRedo = nullptr;
    QAction* m_actionCut = nullptr;
    QAction* m_actionCopy = nullptr;
    QAction* m_actionPaste = nullptr;
    QFontComboBox* m_comboFont = nullptr;
    QComboBox* m_comboSize = nullptr;
    QTextEdit* m_textEdit = nullptr;
};
