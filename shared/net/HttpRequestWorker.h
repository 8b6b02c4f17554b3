// One HTTP request per execute(): the client of all order-server requests.
//
// A caller creates a worker with itself as parent and a time-out of its own,
// connects on_execution_finished, fills an HttpRequestInput, calls execute()
// and reads errorType, errorText and response in its slot.
//
// A request made before Qt trusts the authorities that the program's start
// named (Authorities) goes out once they are read, beside the GUI thread;
// execute() returns at once all the same and the event loop goes on. The
// time-out counts from the sending: the wait for the authorities does not
// use it up.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;

class HttpRequestInputFileElement
{
public:
    QString fieldName;  // form field name
    QString localPath;  // file to send
    QString uploadName; // file name announced to the server; empty: the local file's name
    QString mimeType;   // content type of the part; empty: none
};

class HttpRequestInput
{
public:
    // Body layouts.
    enum { LayoutNotSet = 0, LayoutQuery = 1, LayoutUrlEncoded = 2, LayoutMultipart = 3, LayoutJson = 4 };

    QString url;
    QString user;
    QString password;
    QString method;
    int bodyLayout;
    QMap<QString, QString> vars;
    QList<HttpRequestInputFileElement> files;
    QJsonDocument json;

    HttpRequestInput();
    HttpRequestInput(QString url, QString method);

    void initialize();
    void add_var(QString name, QString value);
    void add_file(QString fieldName, QString localPath, QString uploadName, QString mimeType);
    void add_json(QJsonDocument document);
    void set_Auth(QString user, QString password);
};

class HttpRequestWorker : public QObject
{
    Q_OBJECT

public:
    QByteArray response;
    QNetworkReply::NetworkError errorType;
    // The network layer's text for errorType; a reply ended by its time-out
    // (errorType OperationCanceledError) says so in German instead.
    QString errorText;
    // The HTTP status of the answer; 0 when none arrived.
    int httpStatus = 0;
    QString downloadFileName;
    QNetworkAccessManager* manager;
    int timeoutMs;

    explicit HttpRequestWorker(QObject* parent = nullptr, int timeoutMs = 1000);

    // Sends the request described by input and returns at once. May change
    // input (bodyLayout, url, the upload names of its files and the JSON
    // document's "ProductVersion"); input must live until this returns.
    void execute(HttpRequestInput* input);

    // One attribute of a multipart part header, plain form and, where the
    // value needs it, the extended form of RFC 5987.
    QString http_attribute_encode(QString name, QString value);

    // The value added to JSON objects as "ProductVersion".
    static QString productVersion();

signals:
    void on_execution_finished(HttpRequestWorker* worker);
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

public slots:
    void on_manager_finished(QNetworkReply* reply);
    void onSslErrors(QNetworkReply* reply, QList<QSslError> errors);

private:
    void send(const QNetworkRequest& request, const QString& method, const QByteArray& body, int timeout);
};
