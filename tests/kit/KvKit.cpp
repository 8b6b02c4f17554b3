#include "KvKit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kvtest {

bool installGermanQtTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    auto* candidate = new QTranslator(QCoreApplication::instance());
    if (!candidate->load(QStringLiteral("qt_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete candidate;
        return false;
    }
    QCoreApplication::installTranslator(candidate);
    translator = candidate;
    return true;
}

bool startTrustedLab(TestLab& lab)
{
    if (!lab.start())
        return false;
    lab.trustInThisProcess();
    return true;
}

} // namespace kvtest
