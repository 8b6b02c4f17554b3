/*
 * Checks AES encryption and Base64 conversion of texts through Crypto. The slots ending in _data
 * fill tables whose rows the slot of the same name fetches one by one. Round trips show that both
 * directions agree with each other, while a fixed cipher text computed with openssl ties them to
 * an outside result. Crypto objects are made afresh within the test functions, so the only state
 * the tests share is the constant key and IV.
 */
#include "KvTest.h"

#include "Crypto.h"

#include "KalvoraConfig.h"

#include <QRegularExpression>

namespace {
// A key pair used only here (32-character key text, IV text longer than 16).
const QString kTestKey = QStringLiteral("Schluessel-fuer-Testzwecke-32-Bx");
// Only "Vektor-16-Zeiche" takes part in the encryption. Key and IV are plain ASCII, so left(15)
// and left(31) below cut bytes as well as characters.
const QString kTestIv = QStringLiteral("Vektor-16-Zeichen-und-Rest");
}

class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void knownAnswer();
    void ivUsesFirstSixteenBytesOnly();
    void keyIsTextNotHex();
    void unusableKeyMaterial_data();
    void unusableKeyMaterial();
    void wrongKeyDoesNotRestoreText();
    void builtInContentToken();
    void base64_data();
    void base64();
    void base64DecodeSkipsForeignCharacters();
};

void TestCrypto::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one byte") << QStringLiteral("x");
    // A full block is where a padding mode would show itself: it would add a second block, giving
    // 32 cipher bytes instead of 16.
    QTest::newRow("one block") << QStringLiteral("0123456789abcdef");
    QTest::newRow("umlauts") << QStringLiteral("Größenänderung für Übersee – Maß");
    // The camera is two UTF-16 units but four UTF-8 bytes, and the euro sign one unit but three
    // bytes, so counting characters instead of bytes fails the size check.
    QTest::newRow("emoji and euro") << QStringLiteral("Preis 12,50 € 📷");
    // 1002 UTF-8 bytes end in the middle of a block (62 blocks and 10 bytes) and give 1336 Base64
    // characters, enough for an encoder that wraps lines to be noticed.
    QTest::newRow("long") << QString(1000, QLatin1Char('k')) + QStringLiteral("ß");
}

void TestCrypto::roundTrip()
{
    QFETCH(QString, text);
    Crypto crypto;
    const QString encrypted = crypto.encryptAES(text, kTestKey, kTestIv);
    // Zero bytes encrypt to zero bytes, so the empty text equals its own cipher text.
    if (!text.isEmpty())
        QVERIFY(encrypted != text);
    QVERIFY2(!encrypted.contains(QLatin1Char('\n')), "Base64 without line breaks");
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$")).match(encrypted).hasMatch());
    // CFB without padding: as many cipher bytes as UTF-8 bytes.
    QCOMPARE(QByteArray::fromBase64(encrypted.toLatin1()).size(), text.toUtf8().size());
    QCOMPARE(crypto.decryptAES(encrypted, kTestKey, kTestIv), text);
}

void TestCrypto::knownAnswer()
{
    // printf %s TEXT | openssl enc -aes-256-cfb -nosalt
    //   -K <hex of the key text's bytes> -iv <hex of the IV text's first 16 bytes> | base64
    const QString text = QStringLiteral("Grüße aus Köln – Maß & Öl");
    // 32 cipher bytes, because the 25 characters of the text take 32 bytes in UTF-8.
    const QString expected = QStringLiteral("0tJck5mNrtTPABMQQzMxj9EixVyD9DBmyW1Qk7q4ozQ=");
    // Pins the bytes that were handed to openssl, so a changed key or IV constant fails here and
    // not as a puzzling cipher mismatch.
    QCOMPARE(kTestKey.toUtf8().toHex(),
             QByteArray("5363686c75657373656c2d667565722d546573747a7765636b652d33322d4278"));
    QCOMPARE(kTestIv.toUtf8().left(16).toHex(), QByteArray("56656b746f722d31362d5a6569636865"));
    QCOMPARE(Crypto().encryptAES(text, kTestKey, kTestIv), expected);
    QCOMPARE(Crypto().decryptAES(expected, kTestKey, kTestIv), text);
}

void TestCrypto::ivUsesFirstSixteenBytesOnly()
{
    const QString text = QStringLiteral("Benutzername");
    Crypto crypto;
    const QString a = crypto.encryptAES(text, kTestKey, QStringLiteral("ABCDEFGHIJKLMNOP0000000000000000"));
    const QString b = crypto.encryptAES(text, kTestKey, QStringLiteral("ABCDEFGHIJKLMNOP1111111111111111"));
    const QString c = crypto.encryptAES(text, kTestKey, QStringLiteral("ABCDEFGHIJKLMNOQ0000000000000000"));
    // Encryption reports failure as an empty text, and two failures would compare as equal.
    QVERIFY(!a.isEmpty());
    QCOMPARE(a, b);
    QVERIFY(a != c);
}

void TestCrypto::keyIsTextNotHex()
{
    // A 32-digit hex text is 32 key bytes (AES-256), not 16 decoded ones.
    const QString hexKey = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString iv = QStringLiteral("0000000000000000");
    Crypto crypto;
    const QString asText = crypto.encryptAES(QStringLiteral("abc"), hexKey, iv);
    QVERIFY(!asText.isEmpty());
    // The same 16 bytes given as text (AES-128 over the decoded bytes)
    // must not produce the same cipher.
    const QString decoded = QString::fromLatin1(QByteArray::fromHex(hexKey.toLatin1()));
    QVERIFY(crypto.encryptAES(QStringLiteral("abc"), decoded, iv) != asText);
}

void TestCrypto::unusableKeyMaterial_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    // One byte on either side of 32: a key is neither filled up nor cut to length, unlike the IV,
    // where surplus bytes are ignored.
    QTest::newRow("key 31 bytes") << kTestKey.left(31) << kTestIv;
    QTest::newRow("key 33 bytes") << kTestKey + QLatin1Char('x') << kTestIv;
    QTest::newRow("empty key") << QString() << kTestIv;
    QTest::newRow("iv 15 bytes") << kTestKey << kTestIv.left(15);
}

void TestCrypto::unusableKeyMaterial()
{
    QFETCH(QString, key);
    QFETCH(QString, iv);
    Crypto crypto;
    QCOMPARE(crypto.encryptAES(QStringLiteral("geheim"), key, iv), QString());
    // Made with good key material, so an empty result from decryptAES can only come from the key
    // or IV of the row.
    const QString valid = crypto.encryptAES(QStringLiteral("geheim"), kTestKey, kTestIv);
    QVERIFY(!valid.isEmpty());
    QCOMPARE(crypto.decryptAES(valid, key, iv), QString());
}

void TestCrypto::wrongKeyDoesNotRestoreText()
{
    Crypto crypto;
    const QString text = QStringLiteral("Passwort123");
    const QString encrypted = crypto.encryptAES(text, kTestKey, kTestIv);
    QString otherKey = kTestKey;
    // The changed key still has 32 bytes and is accepted. CFB has no check value that would reveal
    // a wrong key, so the test asks only for a different text, not an empty one.
    otherKey[0] = QLatin1Char('T');
    QVERIFY(crypto.decryptAES(encrypted, otherKey, kTestIv) != text);
    // Damaged text never throws; it only decrypts to something else.
    QVERIFY(crypto.decryptAES(QStringLiteral("!!!not base64!!!"), kTestKey, kTestIv) != text);
}

void TestCrypto::builtInContentToken()
{
    const QString token = Crypto().decryptAES(QStringLiteral(KV_CONTENT_TOKEN_ENC),
                                              QStringLiteral(KV_TOKEN_KEY),
                                              QStringLiteral(KV_TOKEN_IV));
    // The range \x21 to \x7e leaves out the space, so a token with a blank in it fails too.
    QCOMPARE(token.size(), 256);
    QVERIFY2(QRegularExpression(QStringLiteral("^[\\x21-\\x7e]+$")).match(token).hasMatch(),
             "token is printable ASCII");
    // and it encrypts back to the configured text
    QCOMPARE(Crypto().encryptAES(token, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV)),
             QStringLiteral(KV_CONTENT_TOKEN_ENC));
}

void TestCrypto::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QString() << QString();
    // One, two and three input bytes cover the three padding cases: two, one and no equals signs.
    QTest::newRow("f") << QStringLiteral("f") << QStringLiteral("Zg==");
    QTest::newRow("fo") << QStringLiteral("fo") << QStringLiteral("Zm8=");
    QTest::newRow("foo") << QStringLiteral("foo") << QStringLiteral("Zm9v");
    QTest::newRow("umlaut") << QStringLiteral("ä") << QStringLiteral("w6Q=");
    QTest::newRow("no line breaks") << QString(100, QLatin1Char('a'))
        << QString::fromLatin1(QByteArray(100, 'a').toBase64());
}

void TestCrypto::base64()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    Crypto crypto;
    QCOMPARE(crypto.base64_encode(text), encoded);
    QCOMPARE(crypto.base64_decode(encoded), text);
}

void TestCrypto::base64DecodeSkipsForeignCharacters()
{
    // Without the newline and the space the input reads "Zm9vYmFy", that is "foo" followed by
    // "bar".
    QCOMPARE(Crypto().base64_decode(QStringLiteral("Zm9v\nYm Fy")), QStringLiteral("foobar"));
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
KV_TEST_MAIN(TestCrypto)
#include "tst_crypto.moc"
