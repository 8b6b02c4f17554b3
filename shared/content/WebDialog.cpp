/*
 * Builds a dialog around one HTML page and a bar of buttons picked by flags, and guards its
 * closing. The constructor sizes the window, creates the browser, fills it and then builds the
 * bar, which connects to that browser. In privacy mode, reject() and closeEvent() share the flags
 * m_accepted and m_quitting: the window stays until the accept button or the quit button sets one
 * of them, or its parent's window is no longer visible.
 */
#include "WebDialog.h"
#include "ui_WebDialog.h"

#include "SettingsAccess.h"
#include "StrapiCache.h"
#include "ZelvioTextBrowser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>

namespace {

// Looks downwards from a parent named "MainWindow", otherwise upwards through the parent's
// ancestors. The climb stops before the topmost widget, and null makes the constructor use its
// default size.
QWidget* findCentralWidget(QWidget* parent)
{
    if (!parent)
        return nullptr;
    if (parent->objectName() == QLatin1String("MainWindow")) {
        if (auto* w = parent->findChild<QWidget*>(QStringLiteral("centralWidget")))
            return w;
    }
    for (QWidget* w = parent; w && w->parentWidget(); w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("centralWidget"))
            return w;
    }
    return nullptr;
}

} // namespace

WebDialog::WebDialog(QWidget* parent, const QString& html, const QString& title,
                     bool close, bool save, bool privacy, bool quit)
    : QDialog(parent)
    , ui(new Ui::WebDialog)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);

    if (QWidget* central = findCentralWidget(parent)) {
        // A central widget 1000 wide and 700 high gives 950 by 665; one 500 wide would give 475,
        // so the minimum of 600 applies.
        const int w = qMax(static_cast<int>(central->width() * 0.95), 600);
        const int h = qMax(static_cast<int>(central->height() * 0.95), 400);
        resize(w, h);
        const QPoint topLeft = central->mapToGlobal(central->pos())
                               + QPoint(central->width() / 2, central->height() / 2)
                               - QPoint(w / 2, h / 2);
        move(topLeft);
    } else {
        resize(800, 600);
    }

    m_browser = new ZelvioTextBrowser(this);
    m_browser->setStyleSheet(QStringLiteral("QTextBrowser{background:#ffffff;color:#3f3f3f;border:none;}"));
    ui->verticalLayout->addWidget(m_browser, 1);
    setWindowTitle(title);

    // The history signal sent here reaches no slot of the dialog yet, which does no harm because
    // buildButtons() creates the back button hidden.
    m_browser->setHtmlContent(html, StrapiCache::mediaDir());
    buildButtons(close, save, privacy, quit);
}

WebDialog::~WebDialog()
{
    delete ui;
}

void WebDialog::buildButtons(bool close, bool save, bool privacy, bool quit)
{
    // Without any flag there is no bar and no back button, so m_backButton stays null.
    if (close || save || privacy || quit) {
        auto* bar = new QWidget(this);
        auto* layout = new QHBoxLayout(bar);
        layout->setSpacing(0);
        layout->setContentsMargins(5, 5, 5, 5);

        m_backButton = new QPushButton(tr("‹ zurück"), bar);
        m_backButton->setObjectName(QStringLiteral("backButton"));
        m_backButton->hide();
        layout->addWidget(m_backButton, 0, Qt::AlignLeft);
        layout->addStretch();
        connect(m_backButton, &QPushButton::clicked, m_browser, &ZelvioTextBrowser::goBack);
        connect(m_browser, &ZelvioTextBrowser::historyChanged, this, &WebDialog::updateBackButton);

        if (save) {
            auto* b = new QPushButton(tr("Speichern"), bar);
            layout->addWidget(b, 0, Qt::AlignCenter);
            connect(b, &QPushButton::clicked, this, &WebDialog::PButton_clicked);
        }
        // Privacy wins over close: with both set, no "Schließen" button appears. The new window
        // flags replace the old ones and leave out the close button of the title bar.
        if (privacy) {
            m_privacy = true;
            setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::CustomizeWindowHint);
            auto* b = new QPushButton(QStringLiteral("   Datenschutzerklärung akzeptieren   "), bar);
            QFont f = b->font();
            f.setWeight(QFont::Bold);
            b->setFont(f);
            layout->addWidget(b, 0, Qt::AlignCenter);
            connect(b, &QPushButton::clicked, this, &WebDialog::DSButton_clicked);
        } else if (close) {
            auto* b = new QPushButton(tr("Schließen"), bar);
            layout->addWidget(b, 0, Qt::AlignCenter);
            connect(b, &QPushButton::clicked, this, &WebDialog::Button_clicked);
        }
        if (quit) {
            auto* b = new QPushButton(tr("Software beenden"), bar);
            layout->addWidget(b, 0, Qt::AlignCenter);
            connect(b, &QPushButton::clicked, this, &WebDialog::QuitButton_clicked);
        }
        layout->addStretch();
        ui->verticalLayout->addWidget(bar);
    }
    // Freezes the size the constructor chose, so this has to run after its resize().
    setFixedSize(size());
}

void WebDialog::updateBackButton()
{
    // The last history entry is the file being shown, so going back needs at least two entries.
    if (m_backButton)
        m_backButton->setVisible(m_browser->history().size() > 1);
}

void WebDialog::Button_clicked()
{
    close();
}

void WebDialog::PButton_clicked()
{
    const QString file = QFileDialog::getSaveFileName(this, tr("speichern..."), QDir::homePath(),
                                                      QStringLiteral("PDF (*.pdf)"));
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(file);
    m_browser->document()->print(&printer);
}

void WebDialog::DSButton_clicked()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("Datenschutzerklaerung"), true);
    settings.endGroup();
    // Writes the acceptance to storage before the dialog goes away.
    settings.sync();
    // Must be set before close(), because closeEvent() would otherwise refuse.
    m_accepted = true;
    close();
    // The dialog still exists here although it deletes itself on close: Qt defers that deletion to
    // the event loop.
    emit privacyAccepted();
}

void WebDialog::QuitButton_clicked()
{
    // The program ends with the statement unaccepted (it comes again at the
    // next start). Qt asks every window to close before it quits; this one
    // refuses until the statement is accepted, so it is let go last, once
    // the others have closed: a window that refuses (work it would lose)
    // keeps the program going, and with it the statement.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible() && !window->close())
            return;
    }
    // Set only around quit(), so that closeEvent() lets this window go during the call and guards
    // it again if the program keeps running.
    m_quitting = true;
    QCoreApplication::quit();
    m_quitting = false;
}

void WebDialog::reject()
{
    // Escape ends up here and not in closeEvent(), so the same guard is needed in both.
    if (m_privacy && !m_accepted)
        return;
    QDialog::reject();
}

void WebDialog::closeEvent(QCloseEvent* event)
{
    // Refused while the program goes on. Once the window it belongs to has
    // closed, the program ends, and the statement with it (it may have come
    // just after the window closed, before the program's end asked it).
    const bool windowClosed = parentWidget() && !parentWidget()->window()->isVisible();
    if (m_privacy && !m_accepted && !m_quitting && !windowClosed) {
        event->ignore();
        return;
    }
    // Takes back one override cursor, if one is set, so that a wait cursor does not outlive the
    // dialog.
    QGuiApplication::restoreOverrideCursor();
    event->accept();
}
