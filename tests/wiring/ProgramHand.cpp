// Preloaded into the built program (LD_PRELOAD) by the rows and scripts that
// start it as a customer does: a hand that does what the customer would,
// and notes what the program showed. The program itself is not changed; the
// hand installs itself when the application object is made, and only when
// one of its variables is set.
//
//   KV_HAND_NOTES=FILE         appends a line for each thing seen or done
//                              ("shown", "statement", "quit pressed", ...)
//   KV_HAND_CLOSE_MS=N         closes the main window N ms after it was
//                              first shown and painted (as its close button)
//   KV_HAND_CLOSE_WHEN=FILE    closes it once FILE exists (looked for every
//                              50 ms once the window has shown)
//   KV_HAND_STATEMENT=mouse|keys
//                              presses "Software beenden" in the privacy
//                              statement once it shows: clicked, or reached
//                              with Tab and pressed with Space

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "ShownMainWindow.h"

namespace {

void note(const QByteArray& line)
{
    const QString path = qEnvironmentVariable("KV_HAND_NOTES");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

QPushButton* buttonOf(QWidget* dialog, const QString& text)
{
    const auto buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text().trimmed() == text)
            return button;
    }
    return nullptr;
}

QMainWindow* mainWindow()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

class Hand : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!shown && benchprobe::isMainWindowExposed(watched, event)) {
            shown = true;
            note("shown");
            bool given = false;
            const int closeMs = qEnvironmentVariableIntValue("KV_HAND_CLOSE_MS", &given);
            if (given)
                QTimer::singleShot(closeMs, this, &Hand::closeWindow);
            const QString when = qEnvironmentVariable("KV_HAND_CLOSE_WHEN");
            if (!when.isEmpty()) {
                auto* look = new QTimer(this);
                connect(look, &QTimer::timeout, this, [this, look, when] {
                    if (!QFile::exists(when))
                        return;
                    look->stop();
                    closeWindow();
                });
                look->start(50);
            }
        }
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && dialog->windowTitle() == QStringLiteral("Datenschutzerklärung")
                && !statements.contains(dialog)) {
                statements.append(dialog);
                note("statement");
                const QString how = qEnvironmentVariable("KV_HAND_STATEMENT");
                if (!how.isEmpty())
                    QTimer::singleShot(0, this, [dialog = QPointer<QDialog>(dialog), how] { quitFrom(dialog, how); });
            }
        }
        return false;
    }

private:
    void closeWindow()
    {
        if (QMainWindow* window = mainWindow()) {
            note("close");
            window->close();
        }
    }

    static void quitFrom(QDialog* dialog, const QString& how)
    {
        if (!dialog)
            return;
        QPushButton* quit = buttonOf(dialog, QStringLiteral("Software beenden"));
        if (!quit) {
            note("no quit button");
            return;
        }
        if (how == QLatin1String("mouse")) {
            note("quit pressed");
            QTest::mouseClick(quit, Qt::LeftButton);
            return;
        }
        // As a customer at the keyboard: Tab from wherever the dialog's
        // focus is until it is on the button, then Space. (The dialog's
        // own focus: without a window system the window may never count
        // as active.)
        dialog->activateWindow();
        for (int i = 0; i < 60 && dialog->focusWidget() != quit; ++i) {
            QWidget* focus = dialog->focusWidget();
            QTest::keyClick(focus ? focus : dialog, Qt::Key_Tab);
        }
        if (dialog->focusWidget() != quit) {
            note("quit button not reached by Tab");
            return;
        }
        note("quit pressed");
        QTest::keyClick(quit, Qt::Key_Space);
    }

    bool shown = false;
    QList<QDialog*> statements;
};

void installHand()
{
    if (qEnvironmentVariableIsEmpty("KV_HAND_NOTES") && qEnvironmentVariableIsEmpty("KV_HAND_CLOSE_MS")
        && qEnvironmentVariableIsEmpty("KV_HAND_CLOSE_WHEN") && qEnvironmentVariableIsEmpty("KV_HAND_STATEMENT"))
        return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QCoreApplication::instance()->installEventFilter(new Hand(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installHand)
