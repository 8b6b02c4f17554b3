/*
 * Loads a text item's HTML into an embedded editor and writes it back only when
 * on_pushButton_2_clicked runs; the item is held as a bare pointer and must outlive the dialog.
 */
#include "TextConfigDialog.h"

#include "GraphEditorResources.h"
#include "TextContent.h"
#include "TextEdit.h"
#include "ui_TextConfigDialog.h"

TextConfigDialog::TextConfigDialog(TextContent* content, QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_TextConfigDialog)
    , m_editor(new TextEdit(this))
    , m_content(content)
{
    initGraphEditorResources();
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Text bearbeiten"));
    m_editor->setText(m_content->toHtml());
    // Index 0 puts the editor ahead of whatever the form's layout already holds.
    m_ui->verticalLayout->insertWidget(0, m_editor);
}

TextConfigDialog::~TextConfigDialog()
{
    delete m_ui;
}

void TextConfigDialog::on_pushButton_2_clicked()
{
    m_content->setHtml(m_editor->text(Qt::RichText));
    close();
}

void TextConfigDialog::on_pushButton_clicked()
{
    close();
}
