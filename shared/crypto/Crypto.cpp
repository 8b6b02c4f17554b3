/*
 * Turns text into AES ciphertext or plain Base64 and back by pushing UTF-8 bytes through Crypto++
 * filter chains. Each public method converts its arguments to byte arrays, runs one chain into a
 * local string and builds the returned QString from it. No state is kept between calls, so
 * decryption needs the same key and IV passed again.
 */
#include "Crypto.h"

#include <QByteArray>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <string>

namespace {

constexpr int kIvBytes = CryptoPP::AES::BLOCKSIZE;

// Borrows the array's buffer, so callers keep the QByteArray in a named local until the library
// has read it.
const CryptoPP::byte* bytesOf(const QByteArray& array)
{
    return reinterpret_cast<const CryptoPP::byte*>(array.constData());
}

QString fromStdString(const std::string& bytes)
{
    // The explicit length keeps embedded zero bytes; invalid UTF-8 becomes replacement characters
    // instead of an error.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

QString Crypto::encryptAES(QString text, QString key, QString iv)
{
    const QByteArray plain = text.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    // Cut by bytes, not characters: a 20-byte IV text supplies its first 16, while a shorter one
    // stays short and makes SetKeyWithIV throw.
    const QByteArray ivBytes = iv.toUtf8().left(kIvBytes);
    if (plain.isEmpty())
        return QString();
    try {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cipher;
        cipher.SetKeyWithIV(bytesOf(keyBytes), size_t(keyBytes.size()),
                            bytesOf(ivBytes), size_t(ivBytes.size()));
        std::string encoded;
        // With true the constructor pumps everything through, so encoded is complete afterwards.
        // The source owns the nested filters but only references cipher. Five plain bytes give
        // five cipher bytes, hence eight Base64 characters.
        CryptoPP::StringSource source(
                bytesOf(plain), size_t(plain.size()), true,
                new CryptoPP::StreamTransformationFilter(
                        cipher,
                        new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false)));
        return QString::fromLatin1(encoded.data(), qsizetype(encoded.size()));
    } catch (const CryptoPP::Exception&) {
        return QString();
    }
}

QString Crypto::decryptAES(QString text, QString key, QString iv)
{
    const QByteArray encoded = text.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray ivBytes = iv.toUtf8().left(kIvBytes);
    if (encoded.isEmpty())
        return QString();
    try {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cipher;
        cipher.SetKeyWithIV(bytesOf(keyBytes), size_t(keyBytes.size()),
                            bytesOf(ivBytes), size_t(ivBytes.size()));
        std::string plain;
        // Reverse order of encryptAES: Base64 comes off before the cipher runs.
        CryptoPP::StringSource source(
                bytesOf(encoded), size_t(encoded.size()), true,
                new CryptoPP::Base64Decoder(
                        new CryptoPP::StreamTransformationFilter(
                                cipher, new CryptoPP::StringSink(plain))));
        return fromStdString(plain);
    } catch (const CryptoPP::Exception&) {
        return QString();
    }
}

QString Crypto::base64_encode(QString text)
{
    const QByteArray bytes = text.toUtf8();
    std::string encoded;
    CryptoPP::StringSource source(
            bytesOf(bytes), size_t(bytes.size()), true,
            new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    return QString::fromLatin1(encoded.data(), qsizetype(encoded.size()));
}

QString Crypto::base64_decode(QString text)
{
    const QByteArray bytes = text.toUtf8();
    std::string decoded;
    CryptoPP::StringSource source(
            bytesOf(bytes), size_t(bytes.size()), true,
            new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    return fromStdString(decoded);
}
