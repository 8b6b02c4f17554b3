/*
 * Plays the cart in two parts: the plugin root, which logs calls, and a separate dialog that
 * initialize creates and getObject hands out. Initialize has to come before open or closeByUser,
 * which otherwise find no dialog to act on. The answers about an unsettled order come from the
 * stored settings and a flag, not from real order handling.
 */
#include "KorbixDouble.h"
#include "SettingsAccess.h"

#include <QRegularExpression>

namespace {
QVariant pointer(const void* p)
{
    return QVariant::fromValue(reinterpret_cast<quintptr>(p));
}
} // namespace

KorbixCartDialog::KorbixCartDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("korbixCartDialog"));
    // Closing destroys the dialog, so each opening needs a fresh one from initialize.
    setAttribute(Qt::WA_DeleteOnClose);
}

KorbixDouble::KorbixDouble(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("korbixDouble"));
}

void KorbixDouble::initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen)
{
    log.add(QStringLiteral("initialize"), {pointer(parent), pointer(preis), fortsetzen});
    dialog = new KorbixCartDialog(parent);
}

void KorbixDouble::setLastAID(QString aid, QString warengruppe)
{
    log.add(QStringLiteral("setLastAID"), {aid, warengruppe});
    lastAid = aid;
    lastLine = warengruppe;
}

QObject* KorbixDouble::getObject()
{
    log.add(QStringLiteral("getObject"));
    // Returns the dialog, not this plugin root, and null before the first initialize.
    return dialog.data();
}

void KorbixDouble::open()
{
    log.add(QStringLiteral("open"));
    if (dialog) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }
}

void KorbixDouble::closeByUser()
{
    if (!dialog)
        return;
    // Emitted before close, while the dialog is still open, with the values last given to
    // setLastAID.
    emit dialog->CancelSignal(lastAid, lastLine);
    dialog->close();
}

QObject* KorbixDouble::settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen)
{
    log.add(QStringLiteral("settleUnsettled"), {pointer(parent), pointer(preis), cancelChosen});
    return nullptr;
}

CartUnsettled KorbixDouble::unsettled()
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString aid = kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString();
    // Read anew on each call, so a changed setting counts at once. "4711" is an unsettled order,
    // while an empty value or "47a" gives Nothing whatever the flag says.
    if (!digits.match(aid).hasMatch())
        return CartUnsettled::Nothing;
    return settling ? CartUnsettled::Settling : CartUnsettled::AwaitingDecision;
}

bool KorbixDouble::answerUnsettled(QWidget* parent, PreisInterface* preis, QString aid, bool cancel)
{
    log.add(QStringLiteral("answerUnsettled"), {pointer(parent), pointer(preis), aid, cancel});
    // Cancelling answers false, keeping the order answers true.
    return !cancel;
}
