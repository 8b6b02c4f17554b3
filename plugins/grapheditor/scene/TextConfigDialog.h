#pragma once

#include <QDialog>

class TextContent;
class TextEdit;
class Ui_TextConfigDialog;

// Modal dialog "Text bearbeiten" that edits one canvas text in the
// rich-text editor. OK replaces the text's HTML; Abbrechen changes nothing.
class TextConfigDialog : public QDialog
{
    Q_OBJECT

public:
    TextConfigDialog(TextContent* content, QWidget* parent = nullptr);
    ~TextConfigDialog() override;

    TextEdit* editor() const { return m_editor; }
    Ui_TextConfigDialog* form() const { return m_ui; }

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui_TextConfigDialog* m_ui;
    TextEdit* m_editor;
    TextContent* m_content;
};
