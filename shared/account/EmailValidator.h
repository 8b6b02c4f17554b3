#pragma once

#include <QRegularExpression>
#include <QValidator>

// Validator of e-mail fields: trims and lower-cases the text as the customer
// types and reports a complete address as Acceptable.
class EmailValidator : public QValidator
{
    Q_OBJECT
public:
    explicit EmailValidator(QObject* parent = nullptr);

    // Applies fixup() to the text, then judges it; pos is left as it is.
    State validate(QString& input, int& pos) const override;
    // Trims white space at both ends and lower-cases the text.
    void fixup(QString& input) const override;

private:
    QRegularExpression acceptablePattern;
    QRegularExpression intermediatePattern;
};
