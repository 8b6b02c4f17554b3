// A process ends while threads that used OpenSSL end too: their own clean-up
// (OpenSSL's thread-local state, freed by the system after the thread has
// ended for everyone else) runs beside the process's exit handlers. Set up
// as the program sets it up (cryptolifetime::keepToTheEnd()), no such end
// crashes: OpenSSL frees nothing of its own at the end.
//
// The processes are this test started again ("--end-beside-crypto-threads"):
// each sets OpenSSL up as the program does, lets a few threads use it
// (random bytes, a digest, an error on their queue) and ends as they end.

#include "CryptoLifetime.h"
#include "KvTest.h"

#include <QProcess>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const char kEndMode[] = "--end-beside-crypto-threads";

// The child: threads that used OpenSSL end as the process ends.
int endBesideCryptoThreads()
{
    cryptolifetime::keepToTheEnd();
    std::atomic_bool go{false};
    std::atomic_int ready{0};
    constexpr int kThreads = 24;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([&go, &ready] {
            unsigned char bytes[32];
            RAND_bytes(bytes, sizeof bytes);
            if (EVP_MD_CTX* digest = EVP_MD_CTX_new()) {
                EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
                EVP_DigestUpdate(digest, bytes, sizeof bytes);
                EVP_DigestFinal_ex(digest, bytes, nullptr);
                EVP_MD_CTX_free(digest);
            }
            ERR_raise(ERR_LIB_SYS, 1);
            ready.fetch_add(1);
            // Waiting gives way: the threads not ready yet, and the other
            // processes on the cores, get their turn (a busy wait of 24
            // threads on two cores held each end up for seconds).
            while (!go.load())
                std::this_thread::yield();
        }).detach();
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    // The threads end now, each cleaning up its own, while the process runs
    // its exit handlers.
    std::exit(0);
}

} // namespace

class TestCryptoEnd : public QObject
{
    Q_OBJECT

private slots:
    void endBesideThreads_neverCrashes();
};

void TestCryptoEnd::endBesideThreads_neverCrashes()
{
    // Without the set-up about one end in eight crashed on two cores.
    constexpr int kRuns = 60;
    QStringList failed;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kEndMode)});
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            failed.append(QStringLiteral("run %1: %2 %3 %4")
                              .arg(run)
                              .arg(child.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code")
                                                                             : QStringLiteral("crashed"))
                              .arg(child.exitCode())
                              .arg(QString::fromLocal8Bit(child.readAllStandardError()).left(200)));
    }
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 ends failed: ").arg(failed.size()).arg(kRuns)
                                          + failed.join(QStringLiteral("; "))));
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kEndMode) == 0)
        return endBesideCryptoThreads();
    KV_TEST_RUN(TestCryptoEnd, argc, argv)
}

#include "tst_cryptoend.moc"
