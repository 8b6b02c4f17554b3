// What the upload tests share: the test lab with its order server and its
// upload on two ports (the upload's port pair), a customer with a token and
// an open order, and the folders of the application data location.
#pragma once

#include "KvKit.h"

#include "OrderApiLab.h"
#include "UploadLab.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>

namespace transfertest {

inline QDir dataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

inline QDir folder(const QString& name)
{
    dataDir().mkpath(name);
    return QDir(dataDir().filePath(name));
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that differ from file to file.
inline QByteArray content(int seed, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    // Written through the pointer: tests are built unoptimised, where each
    // operator[] of tens of megabytes cost seconds.
    char* out = data.data();
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return data;
}

constexpr char kEmail[] = "bilder@example.de";
constexpr char kAid[] = "1700000000123";

// The lab listening on the two ports of the pair (and a third one that
// belongs to no pair), the order server with a customer and the upload.
struct UploadFixture
{
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<UploadLab> uploads;
    quint16 first = 0;
    quint16 second = 0;
    quint16 outside = 0;
    QString token;

    bool start()
    {
        if (!kvtest::startTrustedLab(lab))
            return false;
        first = lab.port();
        second = lab.listenAlso();
        outside = lab.listenAlso();
        return second != 0 && outside != 0;
    }

    // A fresh order server and upload (the lab and its ports stay; a
    // request the test before left under way goes with its connection).
    void reset(const QString& storeDir = QString())
    {
        uploads.reset();
        api.reset();
        lab.closeConnections();
        lab.clearRequests();
        lab.clearScripts();
        api = std::make_unique<OrderApiLab>(lab);
        OrderApiLab::Customer customer;
        customer.email = QString::fromLatin1(kEmail);
        customer.password = QStringLiteral("geheim1");
        api->addCustomer(customer);
        token = api->issueToken(customer.email);
        uploads = std::make_unique<UploadLab>(lab, *api, storeDir);
        uploads->setOpenOrder(customer.email, QString::fromLatin1(kAid));
    }

    // The order API's address; the upload replaces its port.
    QString url() const { return lab.url(QStringLiteral("/kv5/kv5apiV2.php")); }
};

} // namespace transfertest
