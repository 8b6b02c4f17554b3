// Answers modal dialogs that tests run into: message boxes and dialogs opened
// with exec() (or window-modal with open()) are found on a short timer and
// answered by pressing the button with the scripted text. Every answered box
// is recorded with its title and texts.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class QDialog;

namespace kvtest {

struct ModalRecord
{
    QString className;        // e.g. "QMessageBox", "UserDialog"
    QString objectName;
    QString title;            // window title
    QString text;             // QMessageBox::text(), else the texts of the dialog's labels joined by "\n"
    QString informativeText;  // QMessageBox::informativeText()
    QString detailedText;     // QMessageBox::detailedText() (shown under "Details...")
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;      // button texts without "&"
    QString defaultButton;    // text of the default button (Enter); empty when none
    QStringList acceptButtons; // texts of the buttons in the accept role (the ones that look like OK)
    QString answer;           // the answer used; empty when the box was unexpected
    bool unexpected = false;  // no answer was scripted: the box was rejected
};

class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    // Answers that are no button text.
    static const QString Accept; // QDialog::accept()
    static const QString Reject; // QDialog::reject()
    // Keys pressed on the dialog's focus widget, as the customer presses them.
    static const QString Enter;  // the Return key
    static const QString Escape; // the Escape key

    explicit ModalAnswerer(QObject* parent = nullptr, int pollMs = 20);
    ~ModalAnswerer() override;

    // The next modal that appears is answered with this button text (compared
    // without "&" and case-sensitively), or with Accept / Reject. Several
    // calls queue answers in order.
    void answerNext(const QString& buttonText);
    void answerNext(QMessageBox::StandardButton button);
    // Every modal without a queued answer is answered with this text; an
    // empty text switches it off. Without any answer a modal is rejected
    // (Escape button or reject()) and recorded as unexpected.
    void answerAll(const QString& buttonText);
    // Dialogs of this class (or a subclass) are left alone: a window-modal
    // dialog that the test drives itself, such as the cart.
    void leaveAlone(const char* className);

    QList<ModalRecord> records() const;
    ModalRecord last() const;
    int count() const;
    QList<ModalRecord> unexpected() const;
    int pendingAnswers() const;
    void clear();

    // Runs the event loop until count modals in total have been answered
    // (or the time is up).
    bool waitForCount(int count, int timeoutMs = 5000);

signals:
    void answered(const kvtest::ModalRecord& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    void handle(QDialog* dialog);

    QTimer m_timer;
    QList<QString> m_queue;
    QString m_all;
    QList<QByteArray> m_leaveAlone;
    QList<ModalRecord> m_records;
    QList<QPointer<QDialog>> m_handled; // answered and not hidden since
};

} // namespace kvtest
