// The whole test kit in one include: isolation and entry point (KvTest.h),
// modal auto-answerer, browser recorder, fixture pictures and the test lab.
#pragma once

#include "BrowserRecorder.h"
#include "Fixtures.h"
#include "KvTest.h"
#include "ModalAnswerer.h"
#include "TestLab.h"

#include <QStringList>

class QTreeView;

namespace kvtest {

// Loads Qt's German translation (as KalvoraV5 does at start), so that
// standard buttons read "Ja", "Nein", "Abbrechen"; false when it is missing.
// The translator stays installed for the rest of the process.
bool installGermanQtTranslation();

// The header sections of tree narrower than their texts need, each as
// "header <column> \"<text>\": <width> < <needed>"; empty when none is cut.
QStringList cutHeaders(const QTreeView* tree);

// Starts lab on a free port with a temporary certificate folder and makes
// this process trust it; false (with the lab's errorString) on failure.
bool startTrustedLab(TestLab& lab);

} // namespace kvtest
