/*
 * Lets a customer set a new password in two steps within one dialog. requestCode() asks the server
 * to mail a code; a successful reply closes step one and opens step two, where changePassword()
 * sends the code with the new password. Both requests go through send(), and both reply slots
 * start with finish(), which reads the reply and ends the busy state. Whether codeEdit is enabled
 * is the dialog's only record that step two is open.
 */
#include "PwRecoverDialog.h"

#include "HttpRequestWorker.h"
#include "OrderApi.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const char* const kAccent = "#00a0e3";
const char* const kAccentHover = "#0087c4";

const QString kErrorStyle = QStringLiteral(
    "background:#fdecea;color:#a5261b;border:1px solid #f5c6c0;border-radius:4px;padding:7px 10px;");
const QString kSuccessStyle = QStringLiteral(
    "background:#eaf6ec;color:#1e6b2c;border:1px solid #c3e6c9;border-radius:4px;padding:7px 10px;");

QString buttonStyle()
{
    // A style sheet replaces the native look of the button, so the disabled state needs a rule of
    // its own to be visible while a request runs.
    return QStringLiteral("QPushButton{background:%1;color:#ffffff;border:none;border-radius:4px;padding:6px 16px;"
                          "font-weight:600;}QPushButton:hover{background:%2;}QPushButton:disabled{background:#c7c7c7;"
                          "color:#f0f0f0;}")
        .arg(QLatin1String(kAccent), QLatin1String(kAccentHover));
}

QLabel* sectionLabel(const QString& text, QDialog* dialog)
{
    auto* label = new QLabel(text, dialog);
    // Starts from the label's own font, so that only the weight changes and family and size stay
    // those of the dialog.
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(kAccent)));
    return label;
}

const QRegularExpression& emailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern;
}

// The reply as a map; ok is true when the request finished without a
// network error. A leading UTF-8 byte-order mark is dropped; a body that is
// no JSON object gives an empty map.
QVariantMap parseResponse(HttpRequestWorker* worker, bool* ok)
{
    *ok = worker->errorType == QNetworkReply::NoError;
    QByteArray body = worker->response;
    // The mark is three bytes long and would otherwise stand before the opening brace.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Independent of ok: a reply that arrived but cannot be parsed gives ok true and an empty map.
    // Its "success" then reads as false, so the slots take their failure path.
    return QJsonDocument::fromJson(body).object().toVariantMap();
}

} // namespace

PwRecoverDialog::PwRecoverDialog(QWidget* parent, const QString& apiUrl, const QString& email)
    : QDialog(parent)
    , apiUrl(apiUrl)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Passwort vergessen"));
    setModal(true);

    // Ground and text colours are set together, so the dark text keeps its light ground even when
    // the application's palette is dark.
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, QColor(QStringLiteral("#f7f8fa")));
    pal.setColor(QPalette::All, QPalette::Base, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::All, QPalette::Text, QColor(QStringLiteral("#2b2b2b")));
    pal.setColor(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#2b2b2b")));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);

    auto* intro = new QLabel(tr("Geben Sie die E-Mail-Adresse Ihres Kontos ein. Sie erhalten per E-Mail einen Code, "
                                "mit dem Sie hier ein neues Passwort vergeben können."),
                             this);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:#5a5a5a;"));
    layout->addWidget(intro);

    layout->addWidget(sectionLabel(tr("1. E-Mail-Adresse"), this));
    auto* emailRow = new QHBoxLayout;
    emailRow->setSpacing(8);
    emailEdit = new QLineEdit(email, this);
    emailEdit->setPlaceholderText(tr("E-Mail-Adresse"));
    emailEdit->setClearButtonEnabled(true);
    emailRow->addWidget(emailEdit, 1);
    requestButton = new QPushButton(tr("Code anfordern"), this);
    requestButton->setStyleSheet(buttonStyle());
    requestButton->setCursor(Qt::PointingHandCursor);
    // Enter triggers the first step at the start; onCodeResult() hands the default role to
    // changeButton.
    requestButton->setDefault(true);
    emailRow->addWidget(requestButton);
    layout->addLayout(emailRow);

    layout->addSpacing(2);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#e2e4e8;"));
    layout->addWidget(line);
    layout->addSpacing(2);

    layout->addWidget(sectionLabel(tr("2. Neues Passwort vergeben"), this));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    codeEdit = new QLineEdit(this);
    codeEdit->setPlaceholderText(tr("6-stelliger Code aus der E-Mail"));
    codeEdit->setMaxLength(6);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(tr("mindestens 6 Zeichen"));
    repeatEdit = new QLineEdit(this);
    repeatEdit->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Code:"), codeEdit);
    form->addRow(tr("Neues Passwort:"), passwordEdit);
    form->addRow(tr("Passwort wiederholen:"), repeatEdit);
    layout->addLayout(form);

    auto* changeRow = new QHBoxLayout;
    changeRow->addStretch();
    changeButton = new QPushButton(tr("Passwort ändern"), this);
    changeButton->setStyleSheet(buttonStyle());
    changeButton->setCursor(Qt::PointingHandCursor);
    changeRow->addWidget(changeButton);
    layout->addLayout(changeRow);

    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until the first status() call, so no empty coloured box shows at the start.
    statusLabel->hide();
    layout->addWidget(statusLabel);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(tr("Schließen"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(460);

    // Comes after the widgets are built because it dereferences the three fields and changeButton.
    setStepTwoEnabled(false);

    connect(requestButton, &QPushButton::clicked, this, &PwRecoverDialog::requestCode);
    connect(emailEdit, &QLineEdit::returnPressed, this, &PwRecoverDialog::requestCode);
    connect(changeButton, &QPushButton::clicked, this, &PwRecoverDialog::changePassword);
    connect(repeatEdit, &QLineEdit::returnPressed, this, &PwRecoverDialog::changePassword);
}

void PwRecoverDialog::status(const QString& text, bool isError)
{
    statusLabel->setStyleSheet(isError ? kErrorStyle : kSuccessStyle);
    // Server texts are shown as they come, never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setText(text);
    statusLabel->show();
}

// Called with true by send() and with false by finish(), so each request has to end in a slot that
// calls finish(); otherwise the buttons stay disabled.
void PwRecoverDialog::setBusy(bool busy)
{
    setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
    requestButton->setEnabled(!busy);
    // An enabled codeEdit means step two is open. Without the test, the end of a code request that
    // failed would enable changeButton although its fields are still closed.
    if (codeEdit->isEnabled())
        changeButton->setEnabled(!busy);
}

void PwRecoverDialog::send(const QVariantMap& data, void (PwRecoverDialog::*slot)(HttpRequestWorker*))
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kvWEBpwrecover"));
    body.insert(QStringLiteral("data"), data);
    // Disables the buttons before the request goes out. Enter in emailEdit emits returnPressed and
    // also reaches the dialog's default button; as that is disabled by then, one key press sends
    // one request.
    setBusy(true);
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().recoveryMs, slot, QStringLiteral("POST"));
}

void PwRecoverDialog::requestCode()
{
    // Trimmed, so blanks from copying an address neither fail the pattern nor reach the server.
    const QString email = emailEdit->text().trimmed();
    if (!emailPattern().match(email).hasMatch()) {
        status(tr("Bitte geben Sie eine gültige E-Mail-Adresse ein."), true);
        return;
    }
    status(tr("Anfrage läuft …"), false);
    send(QVariantMap{{QStringLiteral("email"), email}}, &PwRecoverDialog::onCodeResult);
}

void PwRecoverDialog::changePassword()
{
    const QString code = codeEdit->text().trimmed();
    // Unlike the code, the password is taken untrimmed: blanks at its ends belong to it and count
    // towards the length.
    const QString password = passwordEdit->text();
    if (code.isEmpty()) {
        status(tr("Bitte den Code aus der E-Mail eingeben."), true);
        return;
    }
    // The checks run in the order of the fields and stop at the first failure, so one message
    // shows at a time and nothing is sent. size() counts UTF-16 units, so a character outside the
    // basic plane counts as two.
    if (password.size() < 6) {
        status(tr("Das neue Passwort muss mindestens 6 Zeichen haben."), true);
        return;
    }
    if (repeatEdit->text() != password) {
        status(tr("Die beiden Passwörter stimmen nicht überein."), true);
        return;
    }
    status(tr("Passwort wird geändert …"), false);
    send(QVariantMap{{QStringLiteral("token"), code}, {QStringLiteral("newpass"), password}},
         &PwRecoverDialog::onChangeResult);
}

QVariantMap PwRecoverDialog::finish(HttpRequestWorker* worker, bool* ok)
{
    const QVariantMap map = parseResponse(worker, ok);
    // deleteLater() rather than delete, as the worker may still be inside the signal that led
    // here.
    worker->deleteLater();
    setBusy(false);
    // The connection error is reported here for both slots, which is why they return without a
    // message when ok is false.
    if (!*ok)
        status(tr("Keine Verbindung zum Server. Bitte später erneut versuchen."), true);
    return map;
}

// The fields and the button change together, because setBusy() takes the state of codeEdit for
// that of the whole step.
void PwRecoverDialog::setStepTwoEnabled(bool enabled)
{
    codeEdit->setEnabled(enabled);
    passwordEdit->setEnabled(enabled);
    repeatEdit->setEnabled(enabled);
    changeButton->setEnabled(enabled);
}

void PwRecoverDialog::onCodeResult(HttpRequestWorker* worker)
{
    bool ok = false;
    const QVariantMap map = finish(worker, &ok);
    if (!ok)
        return;
    if (map.value(QStringLiteral("success")).toBool()) {
        setStepTwoEnabled(true);
        emailEdit->setEnabled(false);
        // Has to come after finish(), whose setBusy(false) has just enabled this button again.
        requestButton->setEnabled(false);
        requestButton->setDefault(false);
        changeButton->setDefault(true);
        codeEdit->setFocus();
        status(tr("Ein Code wurde an %1 gesendet. Bitte hier eingeben.").arg(emailEdit->text().trimmed()), false);
        return;
    }
    // Tested before "errortext", so a server text sent along with code 1 is not shown. The message
    // uses the success style, and step two keeps its state.
    if (map.value(QStringLiteral("errorcode")).toInt() == 1) {
        status(tr("Falls ein Konto mit dieser E-Mail-Adresse besteht, wurde ein Code versendet."), false);
        return;
    }
    const QString errorText = map.value(QStringLiteral("errortext")).toString();
    // A body that was no JSON object also ends here: its map has no "errortext", so the general
    // message appears.
    status(errorText.isEmpty() ? tr("Der Code konnte nicht gesendet werden.") : errorText, true);
}

void PwRecoverDialog::onChangeResult(HttpRequestWorker* worker)
{
    bool ok = false;
    const QVariantMap map = finish(worker, &ok);
    if (!ok)
        return;
    if (map.value(QStringLiteral("success")).toBool()) {
        // After finish(), which enabled changeButton again because codeEdit was still enabled.
        // From here on setBusy() leaves that button alone.
        setStepTwoEnabled(false);
        status(tr("Ihr Passwort wurde geändert. Sie können sich jetzt mit dem neuen Passwort anmelden."), false);
        return;
    }
    // Step two stays open with its entries, so the customer can correct the code and send again.
    status(tr("Das Passwort konnte nicht geändert werden. Ist der Code korrekt und nicht älter als kurze Zeit?"), true);
}
