// The one box about the program's settings: a write that failed (which
// choice waits and why), saved after all, keys put back while the program
// runs, and settings that cannot be written at the start. It shows over the
// window the customer works in without stopping what runs; a new state
// replaces what it said, its title and icon with its text.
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

    // At the start: a settings folder or file the program cannot write.
    void tellUnwritableAtStart();

private:
    void notSaved(const QStringList& groups, const QString& reason);
    void savedAgain();
    void show(QMessageBox::Icon icon, const QString& title, const QString& text);

    QWidget* window;
    QPointer<QMessageBox> current;
    // The customer was told that settings wait and has not yet been told
    // that they are saved (the box may have been closed since).
    bool toldWaiting = false;
};
