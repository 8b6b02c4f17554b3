/*
 * Checks how the e-mail and IBAN validators classify and rewrite text, by direct calls and, for
 * e-mail, also through key presses in a QLineEdit. Qt Test runs a slot ending in _data first, then
 * calls the slot with the same base name once per row, which fetches its columns by name. The
 * e-mail tests expect validate() itself to rewrite the caller's text; the IBAN tests expect
 * validate() to leave it alone and fixup() to do the formatting. The IBAN checksum and the pattern
 * behind validate() are also tested separately. Test bodies build their own validators, so no
 * state passes between rows or slots.
 */
#include "KvTest.h"

#include "EmailValidator.h"
#include "IbanValidator.h"

#include <QLineEdit>
#include <QStringList>

// Test methods must be private slots, because Qt Test finds them through the meta-object. A data
// slot is paired with its test purely by name, so renaming one without the other leaves the test
// without rows.
class ValidatorsTest : public QObject
{
    Q_OBJECT

private slots:
    void emailValidate_data();
    void emailValidate();
    void emailFixup();
    void emailTypedIntoLineEdit();

    void ibanValidate_data();
    void ibanValidate();
    void ibanInvalidFormSetsPos();
    void ibanFixup_data();
    void ibanFixup();
    void ibanMod97_data();
    void ibanMod97();
    void ibanPatternBranches_data();
    void ibanPatternBranches();
    void ibanGroupedFormStaysValid();
};

// ---------------------------------------------------------------- e-mail

void ValidatorsTest::emailValidate_data()
{
    // Column names and types must match the QFETCH calls in emailValidate(). The corrected column
    // is the text expected in the caller's string after the call, whatever the state.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("corrected");
    QTest::addColumn<QValidator::State>("state");

    const auto A = QValidator::Acceptable;
    const auto I = QValidator::Intermediate;
    const auto X = QValidator::Invalid;

    QTest::newRow("blanks and capitals") << "  Max@Example.DE " << "max@example.de" << A;
    QTest::newRow("tab and newline") << "\tmax@example.de\n" << "max@example.de" << A;
    QTest::newRow("all capitals") << "MAX@EXAMPLE.COM" << "max@example.com" << A;
    QTest::newRow("rich local part") << "max.muster_mann+foto%1-2@sub.example-x.info"
                                     << "max.muster_mann+foto%1-2@sub.example-x.info" << A;
    QTest::newRow("two-letter top level") << "a@b.de" << "a@b.de" << A;
    QTest::newRow("digits in domain") << "x@123.de" << "x@123.de" << A;
    // Intermediate marks text that further typing can still complete, so a line edit has to let it
    // stand. An empty field belongs here, and so does one holding only blanks, which is trimmed to
    // empty.
    QTest::newRow("empty") << "" << "" << I;
    QTest::newRow("only blanks") << "   " << "" << I;
    QTest::newRow("local part") << "max" << "max" << I;
    QTest::newRow("at sign") << "max@" << "max@" << I;
    QTest::newRow("domain without dot") << "max@example" << "max@example" << I;
    QTest::newRow("trailing dot") << "max@example." << "max@example." << I;
    QTest::newRow("one-letter top level") << "max@example.d" << "max@example.d" << I;
    QTest::newRow("five-letter top level") << "max@example.museum" << "max@example.museum" << I;
    // Intermediate although the end is complete, since the user can still move the cursor to the
    // front and insert a local part.
    QTest::newRow("leading at sign") << "@example.de" << "@example.de" << I;
    QTest::newRow("two at signs") << "max@@example.de" << "max@@example.de" << X;
    QTest::newRow("at sign in domain") << "max@ex@ample.de" << "max@ex@ample.de" << X;
    // Lowercasing covers letters outside ASCII and shows in the text even when the result is
    // Invalid: the capital umlaut of the next row comes back small, yet the address is refused.
    QTest::newRow("umlaut") << "J\u00f6rg@Example.de" << "j\u00f6rg@example.de" << X;
    QTest::newRow("capital umlaut") << "\u00dcber@example.de" << "\u00fcber@example.de" << X;
    // Trimming affects only the ends. A blank between other characters stays in the text and makes
    // it Invalid.
    QTest::newRow("inner blank") << "max muster@example.de" << "max muster@example.de" << X;
    QTest::newRow("comma") << "max,muster@example.de" << "max,muster@example.de" << X;
    QTest::newRow("underscore in domain") << "max@exam_ple.de" << "max@exam_ple.de" << X;
    QTest::newRow("exclamation mark") << "max@example.de!" << "max@example.de!" << X;
}

void ValidatorsTest::emailValidate()
{
    QFETCH(QString, input);
    QFETCH(QString, corrected);
    QFETCH(QValidator::State, state);

    // The validator lives on the stack without a parent, so no QObject parent will try to delete
    // it.
    EmailValidator validator(nullptr);
    // An arbitrary cursor position that validate() receives by reference and must hand back
    // unchanged, even where trimming shortens the text below three characters.
    int pos = 3;
    QCOMPARE(validator.validate(input, pos), state);
    // Has to follow the validate() call, which rewrites input in place.
    QCOMPARE(input, corrected);
    QCOMPARE(pos, 3);
}

void ValidatorsTest::emailFixup()
{
    EmailValidator validator(nullptr);
    QString text = QStringLiteral("  Anna.B@Foto-Labor.DE  ");
    validator.fixup(text);
    QCOMPARE(text, QStringLiteral("anna.b@foto-labor.de"));
}

void ValidatorsTest::emailTypedIntoLineEdit()
{
    QLineEdit edit;
    EmailValidator validator(nullptr);
    // From here on the line edit passes each changed text to validate(), takes over the rewritten
    // text and drops a key press whose result is Invalid.
    edit.setValidator(&validator);

    // Typed keystroke by keystroke: blanks and capitals never reach the field.
    QTest::keyClicks(&edit, QStringLiteral(" Max@Example.DE "));
    QCOMPARE(edit.text(), QStringLiteral("max@example.de"));
    QVERIFY(edit.hasAcceptableInput());

    // A second at sign is refused, the text stays as it was.
    QTest::keyClicks(&edit, QStringLiteral("@"));
    QCOMPARE(edit.text(), QStringLiteral("max@example.de"));

    // Starts the second case from an empty field. Intermediate text stays visible while typing but
    // does not count as acceptable input.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("max@example"));
    QCOMPARE(edit.text(), QStringLiteral("max@example"));
    QVERIFY(!edit.hasAcceptableInput());
}

// ------------------------------------------------------------------ IBAN

void ValidatorsTest::ibanValidate_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");

    const auto A = QValidator::Acceptable;
    const auto I = QValidator::Intermediate;
    const auto X = QValidator::Invalid;

    // Germany
    QTest::newRow("DE lower case with blanks") << "de89 3704 0044 0532 0130 00" << A;
    QTest::newRow("DE compact") << "DE89370400440532013000" << A;
    // Has the right format and fails only on the checksum. The last account digit is followed by
    // six digits after the conversion, so adding 1 there adds 1000000 mod 97 = 27 to the valid
    // remainder 1, giving 28.
    QTest::newRow("DE last digit changed") << "de89 3704 0044 0532 0130 01" << X;
    // Another checksum failure: the check digits end the converted number, so 98 instead of 89
    // raises the remainder from 1 to 10.
    QTest::newRow("DE check digits swapped") << "DE98370400440532013000" << X;
    QTest::newRow("DE first eight characters") << "de89 370" << I;
    QTest::newRow("DE one digit short") << "DE8937040044053201300" << I;
    QTest::newRow("DE one digit too long") << "DE893704004405320130000" << X;
    QTest::newRow("DE letter in account") << "DE8937040044053201300A" << X;
    QTest::newRow("DE with hyphens") << "DE89-3704-0044-0532-0130-00" << X;
    QTest::newRow("unknown country XX") << "XX89 3704 0044 0532 0130 00" << X;
    QTest::newRow("country outside the table") << "LC55HEMM000100010012001200023015" << X;
    QTest::newRow("empty") << "" << I;
    QTest::newRow("only blanks") << "    " << I;
    QTest::newRow("one letter") << "d" << I;
    QTest::newRow("digit first") << "1" << X;

    // France and the territories sharing its format, and Monaco
    QTest::newRow("FR") << "FR14 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("FR wrong check digits") << "FR15 2004 1010 0505 0001 3M02 606" << X;
    // Same account part as the FR row but other check digits, because the country letters enter
    // the checksum. FR becomes 1527 and TF 2915; the difference of 1388, times 100, leaves 90 mod
    // 97, and raising the check digits from 14 to 21 adds the missing 7.
    QTest::newRow("TF") << "TF21 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("PF") << "PF57 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("YT") << "YT31 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("NC") << "NC84 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("PM") << "PM36 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("WF") << "WF91 2004 1010 0505 0001 3M02 606" << A;
    QTest::newRow("MC") << "MC93 2004 1010 0505 0001 3M02 606" << A;

    // Long IBANs: 45 and more digits after the conversion
    QTest::newRow("MT 31 characters") << "MT84 MALT 0110 0001 2345 MTLC AST0 01S" << A;
    QTest::newRow("MT lower case") << "mt84malt011000012345mtlcast001s" << A;
    QTest::newRow("MT last letter changed") << "MT84 MALT 0110 0001 2345 MTLC AST0 01T" << X;
    QTest::newRow("KW 30 characters") << "KW81CBKU0000000000001234560101" << A;
    QTest::newRow("MU 30 characters") << "MU17BOMM0101101030300200000MUR" << A;
    QTest::newRow("MU digits where letters belong") << "MU17BOMM0101101030300200000123" << X;

    // Further formats of the table
    QTest::newRow("GB") << "GB82 WEST 1234 5698 7654 32" << A;
    QTest::newRow("NL") << "NL91ABNA0417164300" << A;
    QTest::newRow("BE") << "BE68539007547034" << A;
    QTest::newRow("AT") << "AT611904300234573201" << A;
    QTest::newRow("CH") << "CH9300762011623852957" << A;
    QTest::newRow("NO shortest") << "NO9386011117947" << A;
    QTest::newRow("AE") << "AE070331234567890123456" << A;
    QTest::newRow("ES") << "ES9121000418450200051332" << A;
    QTest::newRow("IT") << "IT60X0542811101000000123456" << A;
    QTest::newRow("PL") << "PL61109010140000071219812874" << A;
    QTest::newRow("SA") << "SA0380000000608010167519" << A;
}

void ValidatorsTest::ibanValidate()
{
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);

    IbanValidator validator(nullptr);
    // Copied before the call, since validate() takes a non-const reference and could alter input.
    const QString original = input;
    int pos = 0;
    QCOMPARE(validator.validate(input, pos), state);
    QCOMPARE(input, original); // the caller's text keeps its case and blanks
}

void ValidatorsTest::ibanInvalidFormSetsPos()
{
    IbanValidator validator(nullptr);
    QString input = QStringLiteral("de89 37x");
    // Differs from both the expected 7 and the full text length of 8, so the comparison below
    // proves that validate() set the position and did not count the blank.
    int pos = 2;
    QCOMPARE(validator.validate(input, pos), QValidator::Invalid);
    QCOMPARE(pos, 7); // length of the text without blanks
    QCOMPARE(input, QStringLiteral("de89 37x"));
}

void ValidatorsTest::ibanFixup_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("grouped");

    // Blanks go between groups of four, never at the end: 22 characters give five full groups and
    // a rest of two, while the 20 characters of the next row end exactly on a group.
    QTest::newRow("22 characters") << "de89370400440532013000" << "DE89 3704 0044 0532 0130 00";
    QTest::newRow("20 characters, no trailing blank") << "at611904300234573201"
                                                      << "AT61 1904 3002 3457 3201";
    QTest::newRow("regrouped") << "  DE 89 37 04 0044 05320130 00 " << "DE89 3704 0044 0532 0130 00";
    QTest::newRow("31 characters") << "mt84malt011000012345mtlcast001s"
                                   << "MT84 MALT 0110 0001 2345 MTLC AST0 01S";
    QTest::newRow("exactly four") << "de89" << "DE89";
    QTest::newRow("five") << "de893" << "DE89 3";
    QTest::newRow("six") << "de8937" << "DE89 37";
    QTest::newRow("eight") << "de893704" << "DE89 3704";
    QTest::newRow("short") << "d" << "D";
    QTest::newRow("empty") << "" << "";
}

void ValidatorsTest::ibanFixup()
{
    QFETCH(QString, input);
    QFETCH(QString, grouped);
    IbanValidator validator(nullptr);
    validator.fixup(input);
    QCOMPARE(input, grouped);
}

void ValidatorsTest::ibanMod97_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("remainder");

    QTest::newRow("empty") << "" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("96") << "96" << 96;
    QTest::newRow("97") << "97" << 0;
    QTest::newRow("98") << "98" << 1;
    QTest::newRow("leading zeros") << "000000098" << 1;
    // The number from the DE row with the changed last digit: the first four characters move to
    // the end and letters count from A = 10, so DE89 becomes 131489. With 24 digits it exceeds a
    // 64-bit integer, so the remainder cannot come from one plain conversion.
    QTest::newRow("German IBAN, last digit changed") << "370400440532013001131489" << 28;
    QTest::newRow("30 digits") << "378657975432319487574911862527" << 83;
    QTest::newRow("Maltese IBAN, 45 digits")
        << "221021290110000123452229211210282900128222984" << 1;
    QTest::newRow("55 digits")
        << "5260181590830166131860913909960308246281948219935181909" << 62;
    // Can be checked by hand: 100 leaves 3 mod 97, so 10^55 leaves 10 * 3^27, which is 21, and one
    // less is 20.
    QTest::newRow("55 nines") << QString(55, QLatin1Char('9')) << 20;
}

void ValidatorsTest::ibanMod97()
{
    QFETCH(QString, digits);
    QFETCH(int, remainder);
    IbanValidator validator(nullptr);
    QCOMPARE(validator.mod97(digits), remainder);
}

void ValidatorsTest::ibanPatternBranches_data()
{
    QTest::addColumn<QString>("branch");
    // Branches are compared as literal text, so an equivalent but differently written expression
    // fails here. The counts add up to the IBAN length: 2 letters, 2 check digits and 18 digits
    // make the German 22.
    QTest::newRow("Germany") << R"((DE)\d\d[0-9]{18})";
    QTest::newRow("Malta") << R"((MT)\d\d[A-Z]{4}[0-9]{5}[A-Z0-9]{18})";
    QTest::newRow("France") << R"((FR|TF|PF|YT|NC|PM|WF)\d\d[0-9]{10}[A-Z0-9]{11}[0-9]{2})";
    QTest::newRow("Albania, blank in format") << R"((AL)\d\d[0-9]{8}[A-Z0-9]{16})";
    QTest::newRow("United Kingdom") << R"((GB)\d\d[A-Z]{4}[0-9]{14})";
}

void ValidatorsTest::ibanPatternBranches()
{
    QFETCH(QString, branch);
    IbanValidator validator(nullptr);
    QVERIFY(validator.regularExpression().isValid());
    const QString pattern = validator.regularExpression().pattern();

    // The branch must be a whole alternative: bounded by the group opening
    // or a '|' before it and by a '|' or the group end after it.
    const qsizetype at = pattern.indexOf(branch);
    // Greater than zero rather than not -1, because the character before the branch is read next.
    QVERIFY2(at > 0, qPrintable(branch));
    const QChar before = pattern.at(at - 1);
    const QChar after = pattern.at(at + branch.size());
    // The colon is the end of a non-capturing group opening, which precedes the first alternative.
    QVERIFY(before == QLatin1Char('|') || before == QLatin1Char(':'));
    QVERIFY(after == QLatin1Char('|') || after == QLatin1Char(')'));
}

void ValidatorsTest::ibanGroupedFormStaysValid()
{
    // The bank-data form writes the fixup form back only after an Acceptable
    // result; that grouped text must be Acceptable again.
    IbanValidator validator(nullptr);
    const QStringList ibans = {QStringLiteral("de89370400440532013000"),
                               QStringLiteral("mt84malt011000012345mtlcast001s"),
                               QStringLiteral("NO9386011117947")};
    // Taken by value, because the list is const while validate() and fixup() need a modifiable
    // string.
    for (QString text : ibans) {
        int pos = 0;
        QCOMPARE(validator.validate(text, pos), QValidator::Acceptable);
        validator.fixup(text);
        // Makes sure that fixup() really grouped the text; otherwise the second validate() would
        // only repeat the first.
        QVERIFY(text.contains(QLatin1Char(' ')));
        QCOMPARE(validator.validate(text, pos), QValidator::Acceptable);
    }
}

// The moc include has to stay at the end of this source file: the Q_OBJECT class is defined here
// and not in a header, and the generated code needs its full definition.
KV_TEST_MAIN(ValidatorsTest)
#include "tst_validators.moc"
