#pragma once

#include <QRegularExpressionValidator>
#include <QString>

// One country format of the IBAN: the national part (BBAN) as comma-separated
// pieces "<count><kind>" with kind n = digits, a = upper-case letters,
// c = upper-case letters or digits, and the country code(s) that open it.
struct IbanTemplate
{
    QString country;  // informational
    quint8 length = 0; // informational: 4 + the sum of the counts
    QString format;
    QString codes;    // one code or several, comma-separated
};

// Validator of IBANs: the text (blanks ignored, any case) must match one of
// the country formats and carry correct ISO 7064 MOD 97-10 check digits.
class IbanValidator : public QRegularExpressionValidator
{
    Q_OBJECT
public:
    explicit IbanValidator(QObject* parent = nullptr);

    // Never changes input. Intermediate for a beginning of a possible IBAN,
    // Acceptable only for a complete one whose check digits are right.
    State validate(QString& input, int& pos) const override;
    // Upper-cases the text and groups it in blocks of four.
    void fixup(QString& input) const override;

    // Remainder modulo 97 of the decimal number spelt by digits (ASCII digits
    // only; any length); 0 for an empty text.
    int mod97(const QString& digits) const;
};
