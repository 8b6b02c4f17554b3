// New order ids: the whole seconds since the epoch followed directly by a
// number from 100 to 999 (13 digits). Order files are named by the id and
// the order server receives it, so its form never changes.
//
// An issuer never hands out the same id twice: within one second each
// number is drawn among those not yet used; once all 900 numbers of a
// second are used, the ids go on in the next second. The seconds of its ids
// never go back, also when the system clock does. An id whose order file
// exists ("Orders/<id>.dat" in the application data folder, left by an
// earlier run) counts as used. Safe across threads.
//
// The program and each plugin link this library, each with its own copy of
// it: forProcess() is the one issuer of the process, kept among the
// process's objects (ProcessObjects.h), that App::GenerateAID() asks.
#pragma once

#include <QString>

#include <bitset>
#include <functional>
#include <mutex>

class OrderIdIssuer
{
public:
    // Whole seconds since the epoch.
    using Clock = std::function<qint64()>;
    // Uniform in [a, b], both included.
    using Draw = std::function<int(int a, int b)>;
    // Whether the id belongs to an order already (it is then not handed out).
    using Taken = std::function<bool(const QString& id)>;

    // The system clock; every number from a freshly seeded SecureRandom.
    OrderIdIssuer();
    OrderIdIssuer(Clock clock, Draw draw, Taken taken = hasOrderFile);

    QString next();

    // The issuer of the whole process, shared by the program and every
    // plugin. Without an application object, one of this copy of the
    // library.
    static OrderIdIssuer& forProcess();
    // Whether "Orders/<id>.dat" exists in the application data folder.
    static bool hasOrderFile(const QString& id);

private:
    static constexpr int kFirst = 100;
    static constexpr int kCount = 900;

    Clock clock;
    Draw draw;
    Taken taken;
    std::mutex mutex;
    qint64 second = 0;
    std::bitset<kCount> used;
    int usedCount = 0;
};
