// AES text encryption: AES in CFB mode with full-block feedback, no
// padding, the ciphertext as Base64 text without line breaks. The key is
// the UTF-8 bytes of the key text itself (32 characters give AES-256); the
// IV is the first 16 bytes of the UTF-8 form of the IV text. Key texts come
// from the build configuration (KalvoraConfig.h).
#pragma once

#include <QString>

class Crypto
{
public:
    Crypto() = default;

    // Base64 of the encrypted UTF-8 bytes of text; empty when the key or
    // IV cannot be used (key not 16, 24 or 32 bytes, IV shorter than 16).
    QString encryptAES(QString text, QString key, QString iv);
    // The inverse. Text from another key or a damaged text gives garbled
    // text or an empty string; unusable key material gives an empty string.
    QString decryptAES(QString text, QString key, QString iv);
    // Standard Base64 ("=" padded, no line breaks) of the UTF-8 bytes.
    QString base64_encode(QString text);
    // UTF-8 text of the decoded bytes; characters outside the alphabet are
    // skipped.
    QString base64_decode(QString text);
};
