// Ed25519 signatures of update downloads (Crypto++). Keys and signatures are
// raw bytes: public key 32, private key (seed) 32, signature 64.
#pragma once

#include <QByteArray>
#include <QString>

namespace UpdateSignature {

constexpr int kPublicKeyLength = 32;
constexpr int kPrivateKeyLength = 32;
constexpr int kSignatureLength = 64;

// A new key pair; false when the random source fails.
bool generateKeyPair(QByteArray* privateKey, QByteArray* publicKey);
// Signature of data; empty on failure.
QByteArray sign(const QByteArray& data, const QByteArray& privateKey);
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);
// Verifies the whole file at path.
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace UpdateSignature
