/*
 * Wraps a QTextEdit in a main window that serves as an embedded rich-text editor with its own tool
 * bar. Character formatting goes from a tool bar slot, which builds a format with one property,
 * through mergeFormatOnWordOrSelection into the text, while alignment goes straight to the editor.
 * In the other direction the editor's format and cursor signals lead to fontChanged, colorChanged
 * and cursorPositionChanged, which set the tool bar to match the text. The two paths do not feed
 * each other, because the formatting slots listen to triggered and textActivated, which updates of
 * the tool bar state do not emit.
 */
#include "TextEdit.h"

#include "App.h"
#include "GraphEditorResources.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>
#include <QToolBar>

TextEdit::TextEdit(QWidget* parent)
    : QMainWindow(parent)
{
    initGraphEditorResources();
    setUnifiedTitleAndToolBarOnMac(true);
    setWindowTitle(QCoreApplication::applicationName());
    // A QMainWindow is a top-level window by default; this flag lets it sit inside a parent's
    // layout like a plain widget.
    setWindowFlags(Qt::Widget);

    m_textEdit = new QTextEdit(this);
    m_textEdit->setStyleSheet(QStringLiteral("background-image: url(:/icons/Zebra.ico);"));
    // These slots use tool bar actions and combo boxes that exist only after setupToolBars, so
    // nothing may change the format or the cursor before that call.
    connect(m_textEdit, &QTextEdit::currentCharFormatChanged, this, &TextEdit::currentCharFormatChanged);
    connect(m_textEdit, &QTextEdit::cursorPositionChanged, this, &TextEdit::cursorPositionChanged);

    setCentralWidget(m_textEdit);
    setToolButtonStyle(Qt::ToolButtonFollowStyle);
    setupToolBars();

    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    m_textEdit->setFont(font);
    // The signals report changes only, so the starting font, colour and alignment are shown by
    // hand.
    fontChanged(m_textEdit->font());
    colorChanged(m_textEdit->textColor());
    cursorPositionChanged();

    QTextDocument* document = m_textEdit->document();
    connect(document, &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);
    connect(document, &QTextDocument::undoAvailable, m_actionUndo, &QAction::setEnabled);
    connect(document, &QTextDocument::redoAvailable, m_actionRedo, &QAction::setEnabled);
    setWindowModified(document->isModified());
    m_actionUndo->setEnabled(document->isUndoAvailable());
    m_actionRedo->setEnabled(document->isRedoAvailable());

    m_actionCut->setEnabled(true);
    m_actionCopy->setEnabled(true);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TextEdit::clipboardDataChanged);

    m_textEdit->setFocus();
    setVisible(true);
}

void TextEdit::setupToolBars()
{
    QToolBar* bar = addToolBar(tr("Edit Actions"));
    bar->setWindowTitle(tr("Edit Actions"));
    bar->setMovable(false);
    const QSize icon = iconSize();
    auto svgIcon = [icon](const char* path) { return App::GenerateICONfromSVG(QString::fromLatin1(path), icon, true); };

    m_actionUndo = bar->addAction(svgIcon(":/icons/undo-arrow.svg"), tr("&Undo"));
    m_actionUndo->setShortcut(QKeySequence::Undo);
    connect(m_actionUndo, &QAction::triggered, m_textEdit, &QTextEdit::undo);

    m_actionRedo = bar->addAction(svgIcon(":/icons/redo-arrow2.svg"), tr("&Redo"));
    m_actionRedo->setPriority(QAction::LowPriority);
    m_actionRedo->setShortcut(QKeySequence::Redo);
    connect(m_actionRedo, &QAction::triggered, m_textEdit, &QTextEdit::redo);

    m_actionCut = bar->addAction(svgIcon(":/icons/cut-content-button.svg"), tr("Cu&t"));
    m_actionCut->setPriority(QAction::LowPriority);
    m_actionCut->setShortcut(QKeySequence::Cut);
    connect(m_actionCut, &QAction::triggered, m_textEdit, &QTextEdit::cut);

    m_actionCopy = bar->addAction(svgIcon(":/icons/copy-content.svg"), tr("&Copy"));
    m_actionCopy->setPriority(QAction::LowPriority);
    m_actionCopy->setShortcut(QKeySequence::Copy);
    connect(m_actionCopy, &QAction::triggered, m_textEdit, &QTextEdit::copy);

    m_actionPaste = bar->addAction(svgIcon(":/icons/clipboard-paste-button.svg"), tr("&Paste"));
    m_actionPaste->setPriority(QAction::LowPriority);
    m_actionPaste->setShortcut(QKeySequence::Paste);
    connect(m_actionPaste, &QAction::triggered, m_textEdit, &QTextEdit::paste);
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        m_actionPaste->setEnabled(data->hasText());

    bar->addSeparator();

    m_actionTextBold = bar->addAction(svgIcon(":/icons/textbold.svg"), tr("&Bold"));
    m_actionTextBold->setShortcut(Qt::CTRL | Qt::Key_B);
    m_actionTextBold->setPriority(QAction::LowPriority);
    QFont bold;
    bold.setBold(true);
    m_actionTextBold->setFont(bold);
    m_actionTextBold->setCheckable(true);
    // triggered fires after the check mark has flipped and stays silent on setChecked, so
    // fontChanged can update the button without formatting the text.
    connect(m_actionTextBold, &QAction::triggered, this, &TextEdit::textBold);

    m_actionTextItalic = bar->addAction(svgIcon(":/icons/textitalic.svg"), tr("&Italic"));
    m_actionTextItalic->setPriority(QAction::LowPriority);
    m_actionTextItalic->setShortcut(Qt::CTRL | Qt::Key_I);
    QFont italic;
    italic.setItalic(true);
    m_actionTextItalic->setFont(italic);
    m_actionTextItalic->setCheckable(true);
    connect(m_actionTextItalic, &QAction::triggered, this, &TextEdit::textItalic);

    m_actionTextUnderline = bar->addAction(svgIcon(":/icons/textunder.svg"), tr("&Underline"));
    m_actionTextUnderline->setShortcut(Qt::CTRL | Qt::Key_U);
    m_actionTextUnderline->setPriority(QAction::LowPriority);
    QFont underline;
    underline.setUnderline(true);
    m_actionTextUnderline->setFont(underline);
    m_actionTextUnderline->setCheckable(true);
    connect(m_actionTextUnderline, &QAction::triggered, this, &TextEdit::textUnderline);

    // The group is exclusive by default, so checking one alignment clears the other three.
    auto* group = new QActionGroup(this);
    connect(group, &QActionGroup::triggered, this, &TextEdit::textAlign);

    m_actionAlignLeft = new QAction(svgIcon(":/icons/textleft.svg"), tr("&Links"), group);
    m_actionAlignLeft->setShortcut(Qt::CTRL | Qt::Key_L);
    m_actionAlignCenter = new QAction(svgIcon(":/icons/textcenter.svg"), tr("M&itte"), group);
    m_actionAlignCenter->setShortcut(Qt::CTRL | Qt::Key_E);
    m_actionAlignRight = new QAction(svgIcon(":/icons/textright.svg"), tr("&Rechts"), group);
    m_actionAlignRight->setShortcut(Qt::CTRL | Qt::Key_R);
    m_actionAlignJustify = new QAction(svgIcon(":/icons/textjustify.svg"), tr("&Block"), group);
    m_actionAlignJustify->setShortcut(Qt::CTRL | Qt::Key_J);
    for (QAction* action : {m_actionAlignLeft, m_actionAlignCenter, m_actionAlignRight, m_actionAlignJustify}) {
        action->setCheckable(true);
        action->setPriority(QAction::LowPriority);
    }
    // Group order follows the reading direction: it decides the tool bar order.
    if (QApplication::isLeftToRight()) {
        group->addAction(m_actionAlignLeft);
        group->addAction(m_actionAlignCenter);
        group->addAction(m_actionAlignRight);
    } else {
        group->addAction(m_actionAlignRight);
        group->addAction(m_actionAlignCenter);
        group->addAction(m_actionAlignLeft);
    }
    group->addAction(m_actionAlignJustify);
    bar->addActions(group->actions());

    bar->addSeparator();

    QPixmap black(icon);
    black.fill(Qt::black);
    m_actionTextColor = bar->addAction(QIcon(black), tr("&Textfarbe"));
    connect(m_actionTextColor, &QAction::triggered, this, &TextEdit::textColor);
    colorChanged(Qt::black);

    bar->addSeparator();

    m_comboFont = new QFontComboBox(bar);
    bar->addWidget(m_comboFont);
    // textActivated is sent for a user's choice only, so setCurrentIndex in fontChanged does not
    // reach textFamily.
    connect(m_comboFont, &QComboBox::textActivated, this, &TextEdit::textFamily);

    bar->addSeparator();

    m_comboSize = new QComboBox(bar);
    m_comboSize->setObjectName(QStringLiteral("comboSize"));
    bar->addWidget(m_comboSize);
    m_comboSize->setEditable(true);
    const QList<int> sizes = QFontDatabase::standardSizes();
    for (int size : sizes)
        m_comboSize->addItem(QString::number(size));
    // A size that is not in the standard list gives -1, which leaves no entry selected.
    m_comboSize->setCurrentIndex(sizes.indexOf(QApplication::font().pointSize()));
    connect(m_comboSize, &QComboBox::textActivated, this, &TextEdit::textSize);
}

// Lets Qt guess the format from the text, so plain text that looks as if it holds tags is read as
// HTML. Either call replaces the whole document and clears the undo history.
void TextEdit::setText(const QString& text)
{
    if (Qt::mightBeRichText(text))
        m_textEdit->setHtml(text);
    else
        m_textEdit->setPlainText(text);
}

// Every format other than Qt::RichText, Markdown included, yields plain text.
QString TextEdit::text(Qt::TextFormat format) const
{
    if (format == Qt::RichText) {
        qDebug() << "TextEdit::text alignment" << m_textEdit->alignment();
        return m_textEdit->toHtml();
    }
    return m_textEdit->toPlainText();
}

// Merging changes only the properties set in the given format, so bold leaves colour and size
// alone. Without a selection the word under the cursor is formatted through a copy of the cursor,
// which leaves the visible selection untouched; the second merge sets the format for text typed
// next.
void TextEdit::mergeFormatOnWordOrSelection(const QTextCharFormat& format)
{
    QTextCursor cursor = m_textEdit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    m_textEdit->mergeCurrentCharFormat(format);
}

void TextEdit::textBold()
{
    QTextCharFormat format;
    // fontChanged counts weights above 500 as bold, so these two values must stay on either side
    // of that limit.
    format.setFontWeight(m_actionTextBold->isChecked() ? 700 : 400);
    mergeFormatOnWordOrSelection(format);
}

void TextEdit::textUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(m_actionTextUnderline->isChecked());
    mergeFormatOnWordOrSelection(format);
}

void TextEdit::textItalic()
{
    QTextCharFormat format;
    format.setFontItalic(m_actionTextItalic->isChecked());
    mergeFormatOnWordOrSelection(format);
}

void TextEdit::textFamily(const QString& family)
{
    QTextCharFormat format;
    format.setFontFamilies({family});
    mergeFormatOnWordOrSelection(format);
}

void TextEdit::textSize(const QString& size)
{
    // Typed text that is no number converts to 0, so "abc", "0" and "-3" all leave the text as it
    // is.
    const double points = size.toDouble();
    if (points > 0) {
        QTextCharFormat format;
        format.setFontPointSize(points);
        mergeFormatOnWordOrSelection(format);
    }
}

void TextEdit::textColor()
{
    const QColor colour = QColorDialog::getColor(m_textEdit->textColor(), this, QString());
    // Cancelling the dialog returns an invalid colour, and nothing changes.
    if (!colour.isValid())
        return;
    // White only brings up a notice; the colour is applied all the same.
    if (colour == QColor(Qt::white)) {
        QMessageBox box(QMessageBox::Information, tr("Farbauswahl"),
                        tr("Bitte beachten Sie das die Farbe weiß nicht gedruckt werden kann und transparent "
                           "erscheint."),
                        QMessageBox::Ok);
        box.exec();
    }
    QTextCharFormat format;
    format.setForeground(colour);
    mergeFormatOnWordOrSelection(format);
    colorChanged(colour);
}

// Applies to the current paragraph or to those in the selection. AlignAbsolute keeps left and
// right fixed to their sides even in right-to-left text, where Qt would otherwise swap them.
void TextEdit::textAlign(QAction* action)
{
    if (action == m_actionAlignLeft)
        m_textEdit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (action == m_actionAlignCenter)
        m_textEdit->setAlignment(Qt::AlignHCenter);
    else if (action == m_actionAlignRight)
        m_textEdit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (action == m_actionAlignJustify)
        m_textEdit->setAlignment(Qt::AlignJustify);
}

void TextEdit::currentCharFormatChanged(const QTextCharFormat& format)
{
    fontChanged(format.font());
    colorChanged(format.foreground().color());
}

// Alignment belongs to the paragraph and not to the character format, so it is picked up when the
// cursor moves. Checking an action does not emit the group's triggered signal, so textAlign is not
// called back.
void TextEdit::cursorPositionChanged()
{
    const Qt::Alignment alignment = m_textEdit->alignment();
    if (alignment & Qt::AlignLeft)
        m_actionAlignLeft->setChecked(true);
    else if (alignment & Qt::AlignHCenter)
        m_actionAlignCenter->setChecked(true);
    else if (alignment & Qt::AlignRight)
        m_actionAlignRight->setChecked(true);
    else if (alignment & Qt::AlignJustify)
        m_actionAlignJustify->setChecked(true);
}

void TextEdit::clipboardDataChanged()
{
    // Paste is offered only for content with a text form; a copied bare image turns it off.
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        m_actionPaste->setEnabled(data->hasText());
}

void TextEdit::fontChanged(const QFont& font)
{
    // QFontInfo gives the family really used, which may be a substitute for the one asked for. A
    // family or size missing from its box yields -1 and clears the selection.
    m_comboFont->setCurrentIndex(m_comboFont->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_comboSize->setCurrentIndex(
        m_comboSize->findText(QString::number(font.pointSize()), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // A weight of 500 stays unchecked and 600 is checked; any slanted style, oblique included,
    // counts as italic.
    m_actionTextBold->setChecked(font.weight() > 500);
    m_actionTextItalic->setChecked(font.style() != QFont::StyleNormal);
    m_actionTextUnderline->setChecked(font.underline());
}

// Draws the colour button's icon: a block of the colour in the lower right quarter with a T over
// it. At 24 by 24 the block starts at 12, 12 and is 12 wide, and the letter's pixel size is int(24
// / 1.2) = 20.
void TextEdit::colorChanged(const QColor& colour)
{
    const QSize size = iconSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(size.width() / 2, size.height() / 2, size.width() / 2, size.height() / 2),
                     QBrush(colour));
    QFont font(QStringLiteral("Times New Roman"));
    font.setWeight(QFont::Weight(700));
    font.setPixelSize(int(size.height() / 1.2));
    painter.setFont(font);
    painter.drawText(QRectF(pixmap.rect()), QStringLiteral("T"), QTextOption());
    // The painter has to finish before its pixmap is turned into an icon.
    painter.end();
    m_actionTextColor->setIcon(QIcon(pixmap));
}
