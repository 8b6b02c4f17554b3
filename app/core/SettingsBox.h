// The one box about the program's settings: a write that failed (which
// choice waits and why), saved after all, keys put back while the program
// runs, and settings that cannot be written at the start. It belongs to the
// program's window, never to a dialog that may close before the customer
// read it, and stays until the customer closes it; shown while a dialog
// holds the input, it takes the input itself (otherwise the dialog would
// leave it out of reach). It never stops what runs. A new state replaces
// what it said, its title and icon with its text; a box that went without
// the customer closing it says it again.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

class SettingsBox : public QObject
{
    Q_OBJECT
public:
    // Listens to the report of the settings' writes and to their guard from
    // now on; the box shows over window.
    explicit SettingsBox(QWidget* window);

    // At the start: a settings folder or file the program cannot write
    // (nothing when a failed write has already told that settings wait).
    void tellUnwritableAtStart();
    // The box on screen that the customer has not closed yet, or null.
    QMessageBox* openBox() const;

private:
    void notSaved(const QStringList& groups, const QString& reason);
    void savedAgain();
    // The last good copy beside the settings could not be written: told
    // once, while the settings themselves are not told as waiting.
    void copyNotWritten(const QString& why);
    // Settings the program cannot write now (a protected folder or file,
    // a full disk): told with what stays saved; false when they can be.
    bool tellUnwritable();
    void show(QMessageBox::Icon icon, const QString& title, const QString& text);

    // Says again what a box that went unanswered said.
    void sayAgain();

    QWidget* window;
    QPointer<QMessageBox> current;
    // The box shown that the customer has not closed yet (only compared).
    const QMessageBox* unanswered = nullptr;
    // What the box says now.
    QMessageBox::Icon saysIcon = QMessageBox::NoIcon;
    QString saysTitle;
    QString saysText;
    // The customer was told that settings wait and has not yet been told
    // that they are saved (the box may have been closed since).
    bool toldWaiting = false;
    // The copy's trouble was told, and no copy was written since.
    bool toldCopy = false;
};
