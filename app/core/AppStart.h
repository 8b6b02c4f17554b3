// Process-wide start-up pieces of KalvoraV5: the message filter, the fixed
// palette, the settings restored and guarded, the extra certificate authority of the build, the German Qt
// translation and the two tool modes that need the application object.
#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QTranslator;

namespace AppStart {

// Drops debug messages and forwards every other message to Qt's default
// handler (saved before main runs).
void messageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The fixed light palette of the program.
QPalette fixedPalette();

// Trusts the PEM certificate authority at path (when not empty and
// readable) beside the system's, by Qt's requests and by the picture upload
// alike (Authorities). Nothing is read here: the file and the system's
// store are read on a thread of their own once the first request needs them
// (the main window's content refresh, after its first paint); the requests
// wait for them.
void addExtraCaCertificates(const QString& path);

// The program's identity (organisation, name, version), by which the data
// folder and the settings are found; needs no application object.
void nameApplication();

// Identity, style and palette of the application object.
void setupApplication(QApplication& app);

// Before anything reads the settings: a settings file found empty, cut or
// unreadable is restored from its last good copy (the main window tells the
// customer once it is shown), the settings are guarded from then on, and
// what a settled order transfer left goes.
void restoreSettings();

// Loads Qt's German texts from the "translations" folder beside the
// executable (or the executable's folder itself), else from Qt's own
// translations folder (QLibraryInfo::TranslationsPath), into translator and
// installs it: "qt_de" when all of its module catalogues are there, else
// "qtbase_de". Warns when neither loads and returns false.
bool installGermanTranslation(QTranslator& translator);
// The same for the program folder programFolder.
bool installGermanTranslation(QTranslator& translator, const QString& programFolder);
// The same with qtFolder in place of Qt's translations folder.
bool installGermanTranslation(QTranslator& translator, const QString& programFolder, const QString& qtFolder);

// "--strapi-dump": refreshes the content cache from https://<host>/api with
// the built-in token and reports its state; 0 or 2.
int runStrapiDump(const QString& host, const QString& scope, int timeoutMs = 90000, int settleMs = 4000);

// "--show-page": shows one cached content page; the event loop's result.
int runShowPage(const QString& name);

// The built-in content-server token, decrypted.
QString contentToken();

} // namespace AppStart
