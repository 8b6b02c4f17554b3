/*
 * Makes Ed25519 key pairs, signs byte arrays and checks signatures, keeping no state between
 * calls. Keys pass in and out as raw bytes, so a pair from generateKeyPair can be stored and later
 * given to sign and verify. Crypto++ exceptions are caught here and become false or an empty
 * array. verifyFile reads a file and leaves the decision to verify.
 */
#include "UpdateSignature.h"

#include <QFile>

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

namespace UpdateSignature {

namespace {
const CryptoPP::byte* bytes(const QByteArray& data)
{
    return reinterpret_cast<const CryptoPP::byte*>(data.constData());
}
} // namespace

bool generateKeyPair(QByteArray* privateKey, QByteArray* publicKey)
{
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::ed25519::Signer signer(rng);
        const auto& key = static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
        *privateKey = QByteArray(reinterpret_cast<const char*>(key.GetPrivateKeyBytePtr()), kPrivateKeyLength);
        *publicKey = QByteArray(reinterpret_cast<const char*>(key.GetPublicKeyBytePtr()), kPublicKeyLength);
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

QByteArray sign(const QByteArray& data, const QByteArray& privateKey)
{
    // Crypto++ gets a bare pointer with no length and reads 32 bytes from it, so a shorter array
    // would be read past its end.
    if (privateKey.size() != kPrivateKeyLength)
        return QByteArray();
    try {
        CryptoPP::ed25519::Signer signer(bytes(privateKey));
        QByteArray signature(kSignatureLength, '\0');
        CryptoPP::AutoSeededRandomPool rng;
        signer.SignMessage(rng, bytes(data), size_t(data.size()),
                           reinterpret_cast<CryptoPP::byte*>(signature.data()));
        return signature;
    } catch (const CryptoPP::Exception&) {
        return QByteArray();
    }
}

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    // Both lengths are checked before any pointer is handed over; a signature of 63 bytes is
    // simply not valid rather than an error.
    if (publicKey.size() != kPublicKeyLength || signature.size() != kSignatureLength)
        return false;
    try {
        CryptoPP::ed25519::Verifier verifier(bytes(publicKey));
        return verifier.VerifyMessage(bytes(data), size_t(data.size()), bytes(signature), size_t(signature.size()));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return verify(file.readAll(), signature, publicKey);
}

} // namespace UpdateSignature
