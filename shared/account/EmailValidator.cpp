/*
 * Normalises the text in place, then tries a strict and a loose pattern in that order.
 */
#include "EmailValidator.h"

EmailValidator::EmailValidator(QObject* parent)
    : QValidator(parent)
    , acceptablePattern(QRegularExpression::anchoredPattern(
              QStringLiteral("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,4}")))
    , intermediatePattern(QRegularExpression::anchoredPattern(
              QStringLiteral("[a-z0-9._%+-]*@?[a-z0-9.-]*\\.?[a-z]*")))
{
}

QValidator::State EmailValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    fixup(input);
    if (acceptablePattern.match(input).hasMatch())
        return Acceptable;
    // Every part of this pattern is optional: an empty text or "kunde@" is Intermediate, while "a
    // b" or "a@@b" is Invalid.
    if (intermediatePattern.match(input).hasMatch())
        return Intermediate;
    return Invalid;
}

void EmailValidator::fixup(QString& input) const
{
    input = input.trimmed().toLower();
}
