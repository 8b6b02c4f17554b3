// kvlab: the test lab as a standalone demo server.
//
//   kvlab [--port N] [--dir D] [--scenario F]
//
// F is a JSON scenario of the order server (customers, orders, scripted
// replies); its state and request log are kept in D/data/orderapi.
// Makes the certificate authority and the server certificate in D (ca.pem
// appears once the lab listens), installs the lab modules, prints the base
// URL and serves until it is killed.

#include "LabModules.h"
#include "TestLab.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvlab"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback HTTPS demo lab of KalvoraV5"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for ca.pem, the server certificate and the lab's data."),
                                       QStringLiteral("D"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("JSON scenario file of the order server."),
                                            QStringLiteral("F"));
    parser.addOption(portOption);
    parser.addOption(dirOption);
    parser.addOption(scenarioOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "kvlab: invalid port " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    QString dir = parser.value(dirOption);
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("kvlab-data"));
    dir = QDir(dir).absolutePath();

    TestLab lab;
    const QString dataDir = QDir(dir).filePath(QStringLiteral("data"));
    QDir().mkpath(dataDir);
    if (parser.isSet(scenarioOption))
        lab.setProperty("orderScenario", QFileInfo(parser.value(scenarioOption)).absoluteFilePath());
    installLabModules(lab, dataDir);

    QObject::connect(&lab, &TestLab::requestReceived, &lab, [&out](const LabRequest& request) {
        out << request.arrival.toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << request.method << ' '
            << request.path;
        const QString action = request.action();
        if (!action.isEmpty())
            out << " action=" << action;
        out << Qt::endl;
    });

    if (!lab.start(quint16(port), dir)) {
        err << "kvlab: " << lab.errorString() << Qt::endl;
        return 1;
    }
    out << lab.baseUrl().toString() << Qt::endl;
    out << "CA: " << lab.caFile() << Qt::endl;
    return app.exec();
}
