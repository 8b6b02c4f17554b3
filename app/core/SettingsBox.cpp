#include "SettingsBox.h"

#include "SettingsAccess.h"
#include "SettingsFormat.h"
#include "SettingsGroupNames.h"
#include "SettingsGuard.h"

#include <QApplication>
#include <QFileInfo>

SettingsBox::SettingsBox(QWidget* window)
    : QObject(window)
    , window(window)
{
    if (SettingsGuard* guard = SettingsGuard::instance(false)) {
        // Lost keys put back while the program runs.
        connect(guard, &SettingsGuard::restored, this, [this, guard]() {
            const bool restored = guard->noteTellsRestored();
            const QString note = guard->takeRestoreNote();
            if (!note.isEmpty())
                show(QMessageBox::Information,
                     restored ? tr("Einstellungen wiederhergestellt") : tr("Einstellungen unvollständig"),
                     note.toHtmlEscaped());
        });
        connect(guard, &SettingsGuard::copyFailed, this, &SettingsBox::copyNotWritten);
        connect(guard, &SettingsGuard::copyWritten, this, [this]() { toldCopy = false; });
    }
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    if (!report)
        return;
    const QString ours = kvsettings::fileOf(kvsettings::Settings());
    report->watch(ours);
    connect(report, &kvsettings::WriteReport::failed, this,
            [this, ours](const QString& path, const QStringList& groups, const QString& reason) {
                if (QFileInfo(path) == QFileInfo(ours))
                    notSaved(groups, reason);
            });
    connect(report, &kvsettings::WriteReport::saved, this, [this, ours](const QString& path) {
        if (QFileInfo(path) == QFileInfo(ours))
            savedAgain();
    });
}

void SettingsBox::show(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    saysIcon = icon;
    saysTitle = title;
    saysText = text;
    // One box: a new state of the settings replaces what it said, its title
    // and icon with its text.
    if (current && current == unanswered) {
        current->setIcon(icon);
        current->setWindowTitle(title);
        current->setText(text);
        return;
    }
    // The program's window owns it: a dialog open now (the account's, the
    // cart) may close first and would take the box with it, unread. Over
    // such a dialog the box takes the input until it is closed, as the
    // dialog would keep the customer from reaching it.
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, window);
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
    current = box;
    unanswered = box;
    // Closed by the customer (its button, Escape, the window's close
    // button): said. Gone any other way: said again.
    connect(box, &QDialog::finished, this, [this, box]() {
        if (unanswered == box)
            unanswered = nullptr;
    });
    connect(box, &QObject::destroyed, this, [this, box]() {
        if (unanswered != box)
            return;
        unanswered = nullptr;
        QMetaObject::invokeMethod(this, &SettingsBox::sayAgain, Qt::QueuedConnection);
    });
    box->show();
}

QMessageBox* SettingsBox::openBox() const
{
    return current && current == unanswered && current->isVisible() ? current.data() : nullptr;
}

void SettingsBox::sayAgain()
{
    if (!current && !saysText.isEmpty())
        show(saysIcon, saysTitle, saysText);
}

void SettingsBox::notSaved(const QStringList& groups, const QString& reason)
{
    QStringList what;
    for (const QString& group : groups) {
        // The order in transfer rests on its own file, not on its marker here.
        if (group == QLatin1String("Auftrag"))
            continue;
        // What the customer chose, named by the code that writes it.
        QString text = kvsettings::groupName(group);
        if (text.isEmpty())
            text = tr("weitere Einstellungen");
        if (!what.contains(text))
            what.append(text);
    }
    // Only the order's marker waits (the order rests on its own file):
    // nothing the customer chose is lost.
    if (what.isEmpty())
        return;
    const QString message =
        tr("<p>%1</p><p>Nicht gespeichert wurde: %2.</p><p>Das Programm versucht es weiter und speichert Ihre "
           "Änderungen, sobald es wieder geht. Wird es vorher beendet, gilt beim nächsten Start, was zuletzt "
           "gespeichert wurde.</p>")
            .arg(reason.toHtmlEscaped(), what.join(QStringLiteral(", ")));
    toldWaiting = true;
    show(QMessageBox::Warning, tr("Einstellungen nicht gespeichert"), message);
}

void SettingsBox::savedAgain()
{
    // Said to whoever was told that settings wait, also after that box was
    // closed: it promised to say when they are saved.
    if (!toldWaiting)
        return;
    toldWaiting = false;
    show(QMessageBox::Information, tr("Einstellungen gespeichert"), tr("Ihre Einstellungen sind jetzt gespeichert."));
}

void SettingsBox::copyNotWritten(const QString& why)
{
    // While the settings themselves wait, the box says so; the copy is
    // tried again once they are written, and told then.
    if (toldCopy || toldWaiting || why.isEmpty())
        return;
    // Where the settings cannot be written either (a protected folder, a
    // full disk), the one box says that, and what stays.
    if (tellUnwritable())
        return;
    toldCopy = true;
    show(QMessageBox::Warning, tr("Sicherung der Einstellungen nicht gespeichert"),
         QStringLiteral("<p>%1</p>").arg(why.toHtmlEscaped()));
}

bool SettingsBox::tellUnwritable()
{
    const QString ours = kvsettings::fileOf(kvsettings::Settings());
    if (ours.isEmpty())
        return false;
    const QString why = kvsettings::WriteReport::whyNotWritable(ours);
    if (why.isEmpty())
        return false;
    toldWaiting = true;
    show(QMessageBox::Warning, tr("Einstellungen nicht gespeichert"),
         tr("<p>%1</p><p>Was Sie einstellen, gilt bis zum Ende des Programms; das Programm speichert es, sobald es "
            "wieder geht, und sagt es Ihnen dann.</p><p>Bis dahin bleiben Ihre Einstellungen auf dem Datenträger, "
            "wie sie zuletzt gespeichert wurden; auch ihre Sicherung kann nicht geschrieben werden.</p>")
             .arg(why.toHtmlEscaped()));
    return true;
}

void SettingsBox::tellUnwritableAtStart()
{
    // Settings that cannot be written are told before the customer sets
    // anything (a protected folder or file is not a full disk). A write that
    // failed first has told it already, naming what waits, and so has the
    // copy's failure where the settings cannot be written either: that
    // stays said.
    if (toldWaiting || tellUnwritable())
        return;
    // The copy's trouble, where the guard met it before the window was
    // there to tell it.
    if (SettingsGuard* guard = SettingsGuard::instance(false))
        copyNotWritten(guard->copyTrouble());
}
