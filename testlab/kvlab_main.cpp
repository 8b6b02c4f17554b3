// kvlab: the test lab as a standalone demo server.
//
//   kvlab [--port N] [--port2 M] [--dir D] [--scenario F]
//
// M is a second port of the same lab (the second port of the picture
// upload); 0 or absent: none.
// F is a JSON scenario of the order server (customers, orders, scripted
// replies); its state and request log are kept in D/data/orderapi.
// Keeps the certificate authority and the server certificate in D across
// restarts (made at the first start, or anew when damaged or run out), so
// that a program that trusts D/ca.pem reaches the lab again after a restart;
// ca.pem appears once the lab listens. Installs the lab modules, prints the
// base URL and serves until it is killed.

#include "CryptoLifetime.h"
#include "LabModules.h"
#include "TestLab.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    // Before anything uses OpenSSL (see CryptoLifetime.h).
    cryptolifetime::keepToTheEnd();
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
    const QCommandLineOption port2Option(QStringLiteral("port2"),
                                         QStringLiteral("A second port to listen on as well (the upload's second port)."),
                                         QStringLiteral("M"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.addOption(port2Option);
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
    const uint port2 = parser.value(port2Option).toUInt(&ok);
    if (!ok || port2 > 65535) {
        err << "kvlab: invalid port " << parser.value(port2Option) << Qt::endl;
        return 2;
    }
    QString dir = parser.value(dirOption);
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("kvlab-data"));
    dir = QDir(dir).absolutePath();

    TestLab lab;
    // Uploads are stored by the upload module; the request record keeps
    // their heads only.
    lab.setRecordBodyLimit(1024 * 1024);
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
    if (port2 != 0 && lab.listenAlso(quint16(port2)) == 0) {
        err << "kvlab: " << lab.errorString() << Qt::endl;
        return 1;
    }
    out << lab.baseUrl().toString() << Qt::endl;
    out << "CA: " << lab.caFile() << Qt::endl;
    out << "Ports:";
    for (quint16 p : lab.ports())
        out << ' ' << p;
    out << Qt::endl;
    return app.exec();
}
