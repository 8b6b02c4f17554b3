/*
 * Watches for modal dialogs with a timer, notes what each one showed and answers it. The timer
 * also fires inside the event loop of a blocking exec(), which is how a test stuck in a dialog
 * gets on. poll() picks one open dialog that has not been handled, and handle() records it, emits
 * answered() and then clicks, presses a key, accepts or rejects. Answers come from the queue
 * first, then from the standing answer; with neither, the dialog is rejected and marked
 * unexpected.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace kvtest {

// These share the queue with button texts, and the angle brackets keep them apart from ordinary
// labels.
const QString ModalAnswerer::Accept = QStringLiteral("<accept>");
const QString ModalAnswerer::Reject = QStringLiteral("<reject>");
const QString ModalAnswerer::Enter = QStringLiteral("<enter>");
const QString ModalAnswerer::Escape = QStringLiteral("<escape>");

namespace {

// Answers are compared with this form, so queue "Ja" for a button labelled "&Ja".
QString plainButtonText(const QAbstractButton* button)
{
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

QList<QAbstractButton*> dialogButtons(QDialog* dialog)
{
    QList<QAbstractButton*> result;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        result = box->buttons();
        return result;
    }
    const auto buttons = dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        // Asks whether the button would show with the dialog, so buttons on hidden pages are left
        // out.
        if (button->isVisibleTo(dialog))
            result.append(button);
    }
    return result;
}

// Only AcceptRole counts: OK has it, whereas Yes has a role of its own and gives false. Buttons
// outside a button box also give false.
bool isAcceptRole(QDialog* dialog, QAbstractButton* button)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        return box->buttonRole(button) == QMessageBox::AcceptRole;
    for (QDialogButtonBox* buttonBox : dialog->findChildren<QDialogButtonBox*>()) {
        if (buttonBox->buttons().contains(button))
            return buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole;
    }
    return false;
}

// The probe is never shown; it only supplies the label. The text is fixed when the answer is
// queued, so install the translation before that.
QString standardButtonText(QMessageBox::StandardButton button)
{
    // The text a QMessageBox shows for the button in the running language.
    QMessageBox probe;
    probe.setStandardButtons(button);
    QAbstractButton* b = probe.button(button);
    return b ? plainButtonText(b) : QString();
}

} // namespace

ModalAnswerer::ModalAnswerer(QObject* parent, int pollMs)
    : QObject(parent)
{
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::answerNext(const QString& buttonText)
{
    m_queue.append(buttonText);
}

void ModalAnswerer::answerNext(QMessageBox::StandardButton button)
{
    m_queue.append(standardButtonText(button));
}

// Used whenever the queue is empty, and not used up; an empty text turns it off.
void ModalAnswerer::answerAll(const QString& buttonText)
{
    m_all = buttonText;
}

// Matches with inherits(), so classes derived from className are left alone too.
void ModalAnswerer::leaveAlone(const char* className)
{
    m_leaveAlone.append(QByteArray(className));
}

QList<ModalRecord> ModalAnswerer::records() const
{
    return m_records;
}

ModalRecord ModalAnswerer::last() const
{
    return m_records.isEmpty() ? ModalRecord() : m_records.last();
}

int ModalAnswerer::count() const
{
    return m_records.size();
}

QList<ModalRecord> ModalAnswerer::unexpected() const
{
    QList<ModalRecord> result;
    for (const auto& record : m_records) {
        if (record.unexpected)
            result.append(record);
    }
    return result;
}

int ModalAnswerer::pendingAnswers() const
{
    return m_queue.size();
}

// Keeps the classes to leave alone and the dialogs already handled, so one that is still open is
// not answered a second time.
void ModalAnswerer::clear()
{
    m_records.clear();
    m_queue.clear();
    m_all.clear();
}

// count is the total since the last clear(), not the number still to come: with two records,
// waitForCount(3) waits for one more dialog.
bool ModalAnswerer::waitForCount(int count, int timeoutMs)
{
    if (m_records.size() >= count)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The record is stored before answered() is emitted, so the size is current here. With loop as
    // context, the connection ends with this call.
    connect(this, &ModalAnswerer::answered, &loop, [this, &loop, count] {
        if (m_records.size() >= count)
            loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    return m_records.size() >= count;
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog that was closed is answered again when it is shown again.
    if (event->type() == QEvent::Hide) {
        // Runs backwards because removing an entry shifts those after it.
        for (int i = m_handled.size() - 1; i >= 0; --i) {
            if (m_handled[i] == watched)
                m_handled.removeAt(i);
        }
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

void ModalAnswerer::poll()
{
    // Entries turn null when their dialog is deleted; they are dropped here.
    for (int i = m_handled.size() - 1; i >= 0; --i) {
        if (!m_handled[i])
            m_handled.removeAt(i);
    }

    QList<QDialog*> candidates;
    if (auto* active = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        candidates.append(active);
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevels) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal && !candidates.contains(dialog))
            candidates.append(dialog);
    }
    // Window-modal dialogs are children of their window, not top-level widgets.
    for (QWidget* widget : topLevels) {
        const auto children = widget->findChildren<QDialog*>();
        for (QDialog* dialog : children) {
            if (dialog->isVisible() && dialog->isWindow() && dialog->windowModality() != Qt::NonModal
                && !candidates.contains(dialog))
                candidates.append(dialog);
        }
    }

    // A dialog that is left alone or already handled does not block the ones after it.
    for (QDialog* dialog : std::as_const(candidates)) {
        bool handled = false;
        for (const QByteArray& name : std::as_const(m_leaveAlone)) {
            if (dialog->inherits(name.constData()))
                handled = true;
        }
        for (const auto& known : std::as_const(m_handled)) {
            if (known == dialog)
                handled = true;
        }
        if (!handled) {
            handle(dialog);
            return; // one per tick: answering may open the next modal
        }
    }
}

void ModalAnswerer::handle(QDialog* dialog)
{
    ModalRecord record;
    record.className = QString::fromLatin1(dialog->metaObject()->className());
    record.objectName = dialog->objectName();
    record.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        record.text = box->text();
        record.informativeText = box->informativeText();
        record.detailedText = box->detailedText();
        record.icon = box->icon();
    } else {
        QStringList texts;
        const auto labels = dialog->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (!label->text().isEmpty())
                texts.append(label->text());
        }
        record.text = texts.join(QLatin1Char('\n'));
    }
    const QList<QAbstractButton*> buttons = dialogButtons(dialog);
    for (QAbstractButton* button : buttons) {
        record.buttons.append(plainButtonText(button));
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && push->isDefault())
            record.defaultButton = plainButtonText(button);
        if (isAcceptRole(dialog, button))
            record.acceptButtons.append(plainButtonText(button));
    }

    QString answer;
    // The queued answer is used up even when the dialog turns out to have no such button.
    if (!m_queue.isEmpty())
        answer = m_queue.takeFirst();
    else
        answer = m_all;
    record.answer = answer;

    QAbstractButton* target = nullptr;
    const bool keyAnswer = answer == Enter || answer == Escape;
    if (!answer.isEmpty() && answer != Accept && answer != Reject && !keyAnswer) {
        for (QAbstractButton* button : buttons) {
            // A disabled button does not match, since click() would do nothing and leave the
            // dialog open.
            if (plainButtonText(button) == answer && button->isEnabled()) {
                target = button;
                break;
            }
        }
        if (!target)
            qWarning("ModalAnswerer: no button \"%s\" in \"%s\" (buttons: %s); rejected", qPrintable(answer),
                     qPrintable(record.title), qPrintable(record.buttons.join(QStringLiteral(", "))));
    }
    // An answer that names no usable button also counts as unexpected: "Ja" for a dialog with only
    // "OK" sets the flag, and the dialog is rejected below.
    record.unexpected = answer.isEmpty() || (!target && answer != Accept && answer != Reject && !keyAnswer);
    if (answer.isEmpty())
        qWarning("ModalAnswerer: unexpected modal \"%s\": %s", qPrintable(record.title), qPrintable(record.text));

    // Marked before anything is answered: a slot or click may run its own event loop, and the next
    // tick would otherwise handle the same dialog again.
    m_handled.append(QPointer<QDialog>(dialog));
    dialog->installEventFilter(this);
    m_records.append(record);
    // Slots of answered() may delete the dialog or its button, so both are used only through
    // guards from here on.
    QPointer<QDialog> guard(dialog);
    QPointer<QAbstractButton> targetGuard(target);
    emit answered(record);
    if (!guard)
        return;

    // If just the button is gone, a text answer falls through to reject().
    if (targetGuard) {
        targetGuard->click();
    } else if (keyAnswer) {
        // The key goes where the keyboard is: the dialog's focus widget.
        QWidget* focus = guard->focusWidget() ? guard->focusWidget() : guard.data();
        QTest::keyClick(focus, answer == Enter ? Qt::Key_Return : Qt::Key_Escape);
    } else if (answer == Accept)
        guard->accept();
    else
        guard->reject();
}

} // namespace kvtest
