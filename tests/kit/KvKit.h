// The whole test kit in one include: isolation and entry point (KvTest.h),
// modal auto-answerer, browser recorder, fixture pictures, slow files,
// certificate stores, the sample prices with the price clock, a seeded order
// transfer and the test lab.
#pragma once

#include "BrowserRecorder.h"
#include "Fixtures.h"
#include "KvTest.h"
#include "ModalAnswerer.h"
#include "SamplePrices.h"
#include "SlowFile.h"
#include "TestLab.h"
#include "TransferSeed.h"
#include "TrustStore.h"

class QAbstractButton;

#include <QObject>
#include <QStringList>
#include <functional>
#include <QTranslator>

class QTreeView;
class QWidget;

namespace kvtest {

// Loads Qt's German translation (as KalvoraV5 does at start), so that
// standard buttons read "Ja", "Nein", "Abbrechen"; false when it is missing.
// The translator stays installed for the rest of the process.
bool installGermanQtTranslation();

// The header sections of tree narrower than their texts need, each as
// "header <column> \"<text>\": <width> < <needed>"; empty when none is cut.
QStringList cutHeaders(const QTreeView* tree);

// The cells of tree (expanded rows included) whose text the customer does
// not see whole without scrolling sideways: cut, elided, wider than the
// viewport, or wrapped into more lines than the row shows. Each as
// "cell <row>,<column> \"<text>\""; empty when every text shows.
QStringList hiddenTexts(const QTreeView* tree);

// The texts under root (root included) that the customer does not see whole
// in root's window: labels, buttons and combo boxes (their current text)
// narrower than their text needs (or, when they wrap, lower), texts elided with "…" without the whole text as
// tool tip, widgets with text and cells of item views that reach beyond the
// window or an enclosing widget sideways (or beyond anything but a scroll
// area downwards), and the cells of tree views as hiddenTexts(tree) finds
// them. Only what is visible counts. Each as "<class> <object name>
// \"<text>\": <why>"; empty when every text shows.
QStringList hiddenTexts(const QWidget* root);

// Translates every text of the given translation contexts to itself
// between "»" and "«" while it lives (installed at construction, removed at
// destruction), so that a test sees which shown texts went through tr().
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(const QStringList& contexts);
    ~MarkingTranslator() override;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    // Whether text begins with a translated text.
    static bool isMarked(const QString& text);

private:
    QStringList m_contexts;
};

// The labels under root that the customer sees (visible, on the shown page)
// and that still read a form's placeholder ("TextLabel"), as
// "<object name>"; empty when none shows.
QStringList visiblePlaceholders(const QWidget* root);

// The rows of a keyboard test of the article and format selection dialogs:
// columns "format" (bool: the format dialog, else the article dialog), "key"
// (int: Enter or Escape) and "reopened" (bool: opened again after the
// customer left it with a click on "Abbrechen").
void addSelectionDialogKeyRows();

// Opens dialog with open and waits until it is the active window; with
// reopened, the customer first leaves it with a click on cancel and open
// runs again. False when it never became active or did not close.
bool openForKeyboard(QWidget* dialog, const std::function<void()>& open, QAbstractButton* cancel, bool reopened);

// Starts lab on a free port with a temporary certificate folder and makes
// this process trust it; false (with the lab's errorString) on failure.
bool startTrustedLab(TestLab& lab);

// A connection that ends with its scope, also where a failed check leaves
// the test function early: a watch whose functor names the function's
// locals must not outlive them. Converts to the connection it holds, so
// that disconnect(watch) still ends it before the scope does.
class ScopedConnection
{
public:
    ScopedConnection(QMetaObject::Connection connection)
        : held(std::move(connection))
    {
    }
    ~ScopedConnection() { QObject::disconnect(held); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    operator const QMetaObject::Connection&() const { return held; }

private:
    QMetaObject::Connection held;
};

} // namespace kvtest
