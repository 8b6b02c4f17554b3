/*
 * Checks an IBAN in two stages. The constructor turns the country table into one regular
 * expression, a branch for each row, and gives it to the base class. validate() lets the base
 * class judge the form of a cleaned copy and computes the check digits with mod97() only when that
 * form is complete. fixup() is separate from this and only changes how the text is written.
 */
#include "IbanValidator.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Only country codes listed here can pass. branch() reads the format and the codes; name and
// length do not enter the pattern, so a wrong count in a format is not caught by the length beside
// it. No code occurs in two rows, so the order of the rows does not affect the result.
QList<IbanTemplate> countryFormats()
{
    return {
        {QStringLiteral("Albania"), 28, QStringLiteral("8n, 16c"), QStringLiteral("AL")},
        {QStringLiteral("Andorra"), 24, QStringLiteral("8n,12c"), QStringLiteral("AD")},
        {QStringLiteral("Austria"), 20, QStringLiteral("16n"), QStringLiteral("AT")},
        {QStringLiteral("Belgium"), 16, QStringLiteral("12n"), QStringLiteral("BE")},
        {QStringLiteral("Bahrain"), 22, QStringLiteral("4a,14c"), QStringLiteral("BH")},
        {QStringLiteral("Bosnia and Herzegovina"), 20, QStringLiteral("16n"), QStringLiteral("BA")},
        {QStringLiteral("Bulgaria"), 22, QStringLiteral("4a,6n,8c"), QStringLiteral("BG")},
        {QStringLiteral("Croatia"), 21, QStringLiteral("17n"), QStringLiteral("HR")},
        {QStringLiteral("Cyprus"), 28, QStringLiteral("8n,16c"), QStringLiteral("CY")},
        {QStringLiteral("Czech Republic"), 24, QStringLiteral("20n"), QStringLiteral("CZ")},
        {QStringLiteral("Denmark"), 18, QStringLiteral("14n"), QStringLiteral("DK")},
        {QStringLiteral("Dominican Republic"), 28, QStringLiteral("4a,20n"), QStringLiteral("DO")},
        {QStringLiteral("Estonia"), 20, QStringLiteral("16n"), QStringLiteral("EE")},
        {QStringLiteral("Faroe Islands"), 18, QStringLiteral("14n"), QStringLiteral("FO")},
        {QStringLiteral("Finland"), 18, QStringLiteral("14n"), QStringLiteral("FI")},
        {QStringLiteral("France"), 27, QStringLiteral("10n,11c,2n"),
         QStringLiteral("FR, TF, PF, YT, NC, PM, WF")},
        {QStringLiteral("Georgia"), 22, QStringLiteral("2c,16n"), QStringLiteral("GE")},
        {QStringLiteral("Germany"), 22, QStringLiteral("18n"), QStringLiteral("DE")},
        {QStringLiteral("Gibraltar"), 23, QStringLiteral("4a,15c"), QStringLiteral("GI")},
        {QStringLiteral("Greece"), 27, QStringLiteral("7n,16c"), QStringLiteral("GR")},
        {QStringLiteral("Greenland"), 18, QStringLiteral("14n"), QStringLiteral("GL")},
        {QStringLiteral("Hungary"), 28, QStringLiteral("24n"), QStringLiteral("HU")},
        {QStringLiteral("Iceland"), 26, QStringLiteral("22n"), QStringLiteral("IS")},
        {QStringLiteral("Ireland"), 22, QStringLiteral("4c,14n"), QStringLiteral("IE")},
        {QStringLiteral("Israel"), 23, QStringLiteral("19n"), QStringLiteral("IL")},
        {QStringLiteral("Italy"), 27, QStringLiteral("1a,10n,12c"), QStringLiteral("IT")},
        {QStringLiteral("Kazakhstan"), 20, QStringLiteral("3n,3c,10n"), QStringLiteral("KZ")},
        {QStringLiteral("Kuwait"), 30, QStringLiteral("4a, 22n"), QStringLiteral("KW")},
        {QStringLiteral("Latvia"), 21, QStringLiteral("4a,13c"), QStringLiteral("LV")},
        {QStringLiteral("Lebanon"), 28, QStringLiteral("4n,20c"), QStringLiteral("LB")},
        {QStringLiteral("Liechtenstein"), 21, QStringLiteral("5n,12c"), QStringLiteral("LI")},
        {QStringLiteral("Lithuania"), 20, QStringLiteral("16n"), QStringLiteral("LT")},
        {QStringLiteral("Luxembourg"), 20, QStringLiteral("3n,13c"), QStringLiteral("LU")},
        {QStringLiteral("Macedonia"), 19, QStringLiteral("3n,10c,2n"), QStringLiteral("MK")},
        {QStringLiteral("Malta"), 31, QStringLiteral("4a,5n,18c"), QStringLiteral("MT")},
        {QStringLiteral("Mauritania"), 27, QStringLiteral("23n"), QStringLiteral("MR")},
        {QStringLiteral("Mauritius"), 30, QStringLiteral("4a,19n,3a"), QStringLiteral("MU")},
        {QStringLiteral("Monaco"), 27, QStringLiteral("10n,11c,2n"), QStringLiteral("MC")},
        {QStringLiteral("Montenegro"), 22, QStringLiteral("18n"), QStringLiteral("ME")},
        {QStringLiteral("Netherlands"), 18, QStringLiteral("4a,10n"), QStringLiteral("NL")},
        {QStringLiteral("Norway"), 15, QStringLiteral("11n"), QStringLiteral("NO")},
        {QStringLiteral("Poland"), 28, QStringLiteral("24n"), QStringLiteral("PL")},
        {QStringLiteral("Portugal"), 25, QStringLiteral("21n"), QStringLiteral("PT")},
        {QStringLiteral("Romania"), 24, QStringLiteral("4a,16c"), QStringLiteral("RO")},
        {QStringLiteral("San Marino"), 27, QStringLiteral("1a,10n,12c"), QStringLiteral("SM")},
        {QStringLiteral("Saudi Arabia"), 24, QStringLiteral("2n,18c"), QStringLiteral("SA")},
        {QStringLiteral("Serbia"), 22, QStringLiteral("18n"), QStringLiteral("RS")},
        {QStringLiteral("Slovakia"), 24, QStringLiteral("20n"), QStringLiteral("SK")},
        {QStringLiteral("Slovenia"), 19, QStringLiteral("15n"), QStringLiteral("SI")},
        {QStringLiteral("Spain"), 24, QStringLiteral("20n"), QStringLiteral("ES")},
        {QStringLiteral("Sweden"), 24, QStringLiteral("20n"), QStringLiteral("SE")},
        {QStringLiteral("Switzerland"), 21, QStringLiteral("5n,12c"), QStringLiteral("CH")},
        {QStringLiteral("Tunisia"), 24, QStringLiteral("20n"), QStringLiteral("TN")},
        {QStringLiteral("Turkey"), 26, QStringLiteral("5n,17c"), QStringLiteral("TR")},
        {QStringLiteral("United Arab Emirates"), 23, QStringLiteral("3n,16n"), QStringLiteral("AE")},
        {QStringLiteral("United Kingdom"), 22, QStringLiteral("4a,14n"), QStringLiteral("GB")},
    };
}

// Works on a copy, so the caller's text stays as it is. Only the space character goes; a tab or a
// no-break space remains and then fails the pattern.
QString withoutBlanks(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString characterClass(QChar kind)
{
    switch (kind.unicode()) {
    case 'n':
        return QStringLiteral("[0-9]");
    case 'a':
        return QStringLiteral("[A-Z]");
    // Every letter other than n and a ends up here, so a mistyped kind in the table would pass as
    // letters or digits.
    default: // 'c'
        return QStringLiteral("[A-Z0-9]");
    }
}

// One alternative of the pattern, e.g. (DE)\d\d[0-9]{18}.
QString branch(const IbanTemplate& row)
{
    // The table writes some lists with blanks, such as "FR, TF" or "8n, 16c". They are removed
    // before the split, else a blank would become part of a code or a count.
    QStringList codes = withoutBlanks(row.codes).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& code : codes)
        code = QRegularExpression::escape(code);

    // The parentheses confine the alternatives to the code. Without them "FR|TF" would split the
    // whole branch, and "FR" alone would be an alternative.
    QString result = QLatin1Char('(') + codes.join(QLatin1Char('|')) + QLatin1Char(')');
    result += QStringLiteral("\\d\\d");
    const QStringList pieces = withoutBlanks(row.format).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // The last character of a piece is its kind, the rest its count: "10n,11c,2n" becomes
        // [0-9]{10}[A-Z0-9]{11}[0-9]{2}. back() needs a non-empty piece, which SkipEmptyParts
        // ensures.
        result += characterClass(piece.back());
        result += QLatin1Char('{') + piece.chopped(1) + QLatin1Char('}');
    }
    return result;
}

QRegularExpression ibanPattern()
{
    QStringList branches;
    const QList<IbanTemplate> formats = countryFormats();
    branches.reserve(formats.size());
    for (const IbanTemplate& row : formats)
        branches << branch(row);
    // anchoredPattern() puts the joined branches into a group before anchoring them. Bare anchors
    // would bind only to the first and the last country.
    return QRegularExpression(QRegularExpression::anchoredPattern(branches.join(QLatin1Char('|'))));
}

} // namespace

IbanValidator::IbanValidator(QObject* parent)
    : QRegularExpressionValidator(parent)
{
    setRegularExpression(ibanPattern());
}

QValidator::State IbanValidator::validate(QString& input, int& pos) const
{
    // The copy is what gets cleaned and matched, so the blanks and the case the customer typed
    // stay in the field.
    QString iban = withoutBlanks(input).toUpper();
    // The base class also matches partially: "DE1" can still grow into an IBAN and is
    // Intermediate, "XX" fits no branch and is Invalid. Neither reaches the checksum.
    const State form = QRegularExpressionValidator::validate(iban, pos);
    if (form != Acceptable)
        return form;

    // Country code and check digits go to the end; letters count 10 to 35.
    const QString rearranged = iban.mid(4) + iban.left(4);
    QString digits;
    digits.reserve(rearranged.size() * 2);
    for (const QChar c : rearranged) {
        // The pattern has left only 0-9 and A-Z, so the subtraction below stays within 0 to 25.
        // "DE89" at the end becomes "131489": D is 13, E is 14. A character gives at most two
        // digits, hence the doubled reserve.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
        else
            digits += QString::number(c.unicode() - 'A' + 10);
    }
    // A complete text with any other remainder is Invalid, not Intermediate.
    return mod97(digits) == 1 ? Acceptable : Invalid;
}

void IbanValidator::fixup(QString& input) const
{
    // Old blanks go first, so a text that is already grouped comes out the same.
    QString text = withoutBlanks(input.toUpper());
    if (text.size() >= 5) {
        // Runs from the back so that an inserted blank does not shift the places still to come. 22
        // characters get blanks at 20, 16, 12, 8 and 4; with 20 characters the first one lands at
        // the very end and trimmed() takes it off again.
        for (qsizetype at = text.size() / 4 * 4; at >= 4; at -= 4)
            text.insert(at, QLatin1Char(' '));
    }
    input = text.trimmed();
}

int IbanValidator::mod97(const QString& digits) const
{
    // Digit by digit from the left keeps the remainder below 97, so texts of
    // any length stay far from integer overflow.
    int remainder = 0;
    // "131" runs 1, 13, then 131 % 97 = 34. The largest value before the modulo is 96 * 10 + 9 =
    // 969.
    for (const QChar c : digits) {
        const int digit = c.unicode() - '0';
        if (digit < 0 || digit > 9)
            continue; // not a digit: contributes nothing
        remainder = (remainder * 10 + digit) % 97;
    }
    return remainder;
}
