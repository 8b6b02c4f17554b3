// The quantity dialog and the editor's usage settings.
#include "KvTest.h"

#include "App.h"
#include "DialogMenge.h"
#include "GraphicWidget.h"
#include "Settings.h"
#include "SettingsAccess.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

// Runs `action` on the dialog once it is shown modally.
void whenShown(const std::function<void(DialogMenge*)>& action)
{
    // Must be called before exec(), which blocks the caller: the timer then fires inside the
    // dialog's own event loop. It lives on the heap because it outlasts this call.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* dialog = qobject_cast<DialogMenge*>(QApplication::activeModalWidget());
        // Returning leaves the timer running, so the check repeats 10 ms later until the dialog is
        // up.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the action runs, so that an action that processes events cannot be
        // entered twice. deleteLater, not delete, because this lambda belongs to the timer that is
        // firing.
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

// Finds the box by its object name; null when the dialog has no such child, so callers that can't
// rely on it check first.
QSpinBox* spinBoxOf(QDialog* dialog)
{
    return dialog->findChild<QSpinBox*>(QStringLiteral("spinBox"));
}

} // namespace

class TestCollagixDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each usage count starts from an empty
    // store.
    void init()
    {
        kvsettings::Settings().clear();
    }

    void quantityForm()
    {
        DialogMenge dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Menge"));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Bitte geben Sie die gewünschte Menge ein."));
        QSpinBox* spin = spinBoxOf(&dialog);
        QVERIFY(spin);
        QCOMPARE(spin->value(), 1);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 99);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

        // A start value above the maximum is cut to it: 250 shows as 99.
        DialogMenge large(nullptr, 250);
        QCOMPARE(spinBoxOf(&large)->value(), 99);
    }

    // "how" picks the branch in quantityResult(); "expected" is what exec() returns, which is the
    // quantity and not the usual dialog code. Hence 3 for OK, where QDialog::Accepted would be 1.
    void quantityResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("ok with 3") << "ok" << 3;
        QTest::newRow("ok with 0") << "ok0" << 0;
        QTest::newRow("cancel after choosing 3") << "cancel" << 0;
        QTest::newRow("enter with 3") << "enter" << 3;
        QTest::newRow("escape") << "escape" << 0;
        QTest::newRow("closing the window") << "close" << 0;
    }

    void quantityResult()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        QWidget parent;
        auto* dialog = new DialogMenge(&parent, 1);
        whenShown([how](DialogMenge* shown) {
            QSpinBox* spin = spinBoxOf(shown);
            auto* box = shown->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // Ends exec() with a value no row expects, so a missing child fails the test instead
            // of hanging it.
            if (!spin || !box) {
                shown->done(-1);
                return;
            }
            // Cancel, escape and close also get 3 first, so their expected 0 shows that the chosen
            // number is dropped.
            spin->setValue(how == QLatin1String("ok0") ? 0 : 3);
            if (how == QLatin1String("ok") || how == QLatin1String("ok0"))
                box->button(QDialogButtonBox::Ok)->click();
            else if (how == QLatin1String("cancel"))
                box->button(QDialogButtonBox::Cancel)->click();
            else if (how == QLatin1String("enter"))
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Return);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                shown->close();
        });
        const int result = dialog->exec();
        delete dialog;
        QCOMPARE(result, expected);
    }

    void usageCount_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("first");
        // An invalid QVariant means the key is not written at all.
        QTest::newRow("no group") << QVariant() << 1;
        QTest::newRow("earlier starts") << QVariant(4) << 5;
        QTest::newRow("no number") << QVariant(QStringLiteral("viele")) << 1;
    }

    void usageCount()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, first);
        if (stored.isValid())
            kvsettings::Settings().setValue(QStringLiteral("GraphicEditor/UsageCount"), stored);

        {
            // One start of the editor: 4 stored becomes 5. The block ends the object's life before
            // the store is read.
            Settings settings;
        }
        kvsettings::Settings store;
        QCOMPARE(store.value(QStringLiteral("GraphicEditor/UsageCount")).toInt(), first);
        // Checked separately because a missing key would also read as false.
        QVERIFY(store.contains(QStringLiteral("GraphicEditor/FirstTime")));
        QCOMPARE(store.value(QStringLiteral("GraphicEditor/FirstTime")).toBool(), false);

        {
            Settings settings;
        }
        // This store object stayed open during the second start, so it is synchronised before
        // reading the count again, 6 after a stored 4.
        store.sync();
        QCOMPARE(store.value(QStringLiteral("GraphicEditor/UsageCount")).toInt(), first + 1);
    }

    // Each start of the editor widget counts once and publishes the settings
    // object for the rest of the plugin; it goes with the widget.
    void widgetCountsStarts()
    {
        {
            GraphicWidget widget;
            QVERIFY(qobject_cast<Settings*>(App::settings));
            QCOMPARE(kvsettings::Settings().value(QStringLiteral("GraphicEditor/UsageCount")).toInt(), 1);
        }
        QVERIFY(!App::settings);
        // No init() runs in between, so the second widget counts on from the stored 1.
        GraphicWidget next;
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("GraphicEditor/UsageCount")).toInt(), 2);
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("GraphicEditor/FirstTime")).toBool(), false);
    }
};

KV_TEST_MAIN(TestCollagixDialogs)
#include "tst_collagix_dialogs.moc"
