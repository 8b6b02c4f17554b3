// An order set aside: the way out of an order whose customer cannot log in
// here, told as far as its record knows what the server may hold, and
// offered again once its customer is logged in.

#include "TransferOwner.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

QString TransferOwner::serverHolds(TransferMarker::Progress progress)
{
    using Progress = TransferMarker::Progress;
    switch (progress) {
    case Progress::NotKnownCreated:
        return tr("Ob er bei uns angelegt wurde, ist nicht bekannt; Bilder wurden für ihn nicht übertragen und sein "
                  "Abschluss nicht gesendet, deshalb wird er so nicht ausgeführt.");
    case Progress::Created:
        return tr("Er wurde bei uns angelegt, aber dass alle seine Bilder angekommen sind, wurde nicht bestätigt, und "
                  "sein Abschluss wurde nicht gesendet; deshalb wird er so nicht ausgeführt.");
    case Progress::PicturesArrived:
        return tr("Alle seine Bilder sind bei uns angekommen, sein Abschluss wurde aber nicht gesendet; deshalb wird "
                  "er so nicht ausgeführt.");
    case Progress::ConfirmationSent:
        return tr("Sein Abschluss kann bei uns angekommen sein (die Antwort darauf kam nicht an): Er kann deshalb bei "
                  "uns vollständig vorliegen und ausgeführt werden.");
    case Progress::Confirmed:
        return tr("Er ist bei uns vollständig eingegangen und wird ausgeführt.");
    }
    return QString();
}

QString TransferOwner::afterSetAside(const QString& id, TransferMarker::Progress progress)
{
    if (!TransferMarker::mayBeCarriedOut(progress))
        return serverHolds(progress) + QLatin1Char(' ') + tr("Sie können danach wieder bestellen.");
    return serverHolds(progress) + QLatin1Char(' ')
        + tr("Bestellen Sie dieselben Bilder danach erneut, können sie doppelt berechnet werden: Fragen Sie vorher "
             "bitte unseren Support mit der Auftragsnummer %1, ob er ausgeführt wird.")
              .arg(id);
}

QString TransferOwner::setAsideText(const QString& id, TransferMarker::Progress progress, const QVariantMap& payment,
                                    const TransferMarker::Customer& owner, bool noted) const
{
    const bool mayBeCarriedOut = TransferMarker::mayBeCarriedOut(progress);
    QString text = tr("Der Auftrag %1 wurde beiseitegelegt; das Programm sendet für ihn nichts mehr.").arg(id)
        + QLatin1Char(' ') + serverHolds(progress) + QLatin1Char(' ');
    if (mayBeCarriedOut)
        text += tr("Seine Bilder bleiben im Warenkorb. Bestellen Sie dieselben Bilder erneut, können sie doppelt "
                   "berechnet werden: Fragen Sie vorher bitte unseren Support mit der Auftragsnummer %1, ob er "
                   "ausgeführt wird.")
                    .arg(id);
    else
        text += tr("Sie können wieder bestellen; seine Bilder bleiben im Warenkorb.");
    // The hold of a card or PayPal payment stays with the order.
    QString held;
    if (payment.contains(QStringLiteral("paypal")))
        held = tr("Der Betrag, der für ihn bei PayPal reserviert wurde,");
    else if (payment.contains(QStringLiteral("stripe")))
        held = tr("Der Betrag, der für ihn auf Ihrer Kreditkarte reserviert wurde,");
    if (!held.isEmpty())
        text += QLatin1Char(' ') + held + QLatin1Char(' ')
            + (mayBeCarriedOut ? tr("bleibt reserviert, bis er storniert wird, oder wird berechnet, wenn er "
                                    "ausgeführt wird.")
                               : tr("bleibt reserviert, bis er storniert wird."));
    if (noted) {
        text += QLatin1Char(' ')
            + tr("Sobald Sie wieder als „%1“ angemeldet sind, fragt das Programm, ob er abgeschlossen oder "
                 "storniert werden soll.")
                  .arg(owner.shown());
        if (!held.isEmpty())
            text += QLatin1Char(' ') + tr("Wird er storniert, wird die Reservierung aufgehoben.");
        text += QLatin1Char(' ')
            + tr("Bis dahin kann ihn unser Support stornieren, wenn Sie sich mit der Auftragsnummer %1 an ihn "
                 "wenden.")
                  .arg(id);
        return text;
    }
    // Nobody can log in as its customer again: the program cannot reach it
    // any more.
    text += QLatin1Char(' ')
        + (owner.guest ? tr("Er wurde als Gast bestellt, und mit dieser Anmeldung kann sich niemand mehr anmelden: "
                            "Das Programm kann ihn auch später weder abschließen noch stornieren.")
                       : tr("Er nennt kein Kundenkonto: Das Programm kann ihn auch später weder abschließen noch "
                            "stornieren."));
    text += QLatin1Char(' ')
        + tr("Um ihn stornieren zu lassen, wenden Sie sich bitte mit der Auftragsnummer %1 an unseren Support.")
              .arg(id);
    return text;
}

bool TransferOwner::setAside()
{
    const QString id = TransferMarker::id();
    if (id.isEmpty() || running())
        return false;
    // What the record knows is read before it goes.
    const TransferMarker::Progress progress = TransferMarker::progress();
    const QVariantMap payment = TransferMarker::heldPayment();
    const TransferMarker::Customer owner = TransferMarker::customer();
    // The program's own note of the order goes (with a guest's login kept
    // for it); nothing is sent, and the server keeps the order as it is.
    // An order its customer can settle later is noted first.
    QString error;
    bool noted = false;
    if (!TransferMarker::setAside(&error, &noted)) {
        QMessageBox box(QMessageBox::Warning, tr("Auftrag nicht beiseitegelegt"),
                        tr("Der Auftrag konnte nicht beiseitegelegt werden und wartet weiter."), QMessageBox::Ok,
                        boxParent());
        box.setInformativeText(error);
        box.exec();
        return false;
    }
    m_keptForLaterId.clear();
    m_customerHold.clear();
    // Set aside under its own login (refused now), it is not offered again
    // in this run; under another login it is, once its customer logs in.
    if (noted && owner.sameAs(storedCustomer()))
        m_asideOffered.insert(id);
    emitHoldingIfChanged();
    tell(tr("Auftrag beiseitegelegt"), setAsideText(id, progress, payment, owner, noted));
    return true;
}

void TransferOwner::dropAsideNote(const QString& id)
{
    QString error;
    if (!id.isEmpty() && !TransferMarker::dropAside(id, &error))
        qWarning().noquote() << "Vermerk des beiseitegelegten Auftrags" << id << "bleibt:" << error;
}

bool TransferOwner::offerSetAside()
{
    // One order is settled at a time: one set aside waits while another is
    // marked.
    if (running() || !TransferMarker::id().isEmpty())
        return false;
    const TransferMarker::Customer now = storedCustomer();
    for (const TransferMarker::AsideOrder& aside : TransferMarker::asideOrders()) {
        if (!aside.customer.sameAs(now) || m_asideOffered.contains(aside.id))
            continue;
        m_asideOffered.insert(aside.id);
        // It is finished only with its pictures as it was placed: every
        // order file it names in the cart, unchanged, and none of them sent
        // with a later order since. Otherwise it can only be cancelled.
        const OrderFilesSeen seen = seeOrderFiles(aside.files);
        const bool finishable = aside.carriedBy.isEmpty() && seen.asRecorded();
        QString text = tr("Ihr Auftrag %1 wurde beiseitegelegt, weil „%2“ nicht angemeldet war.")
                           .arg(aside.id, aside.customer.shown())
            + QLatin1Char(' ') + serverHolds(aside.progress) + QLatin1Char(' ');
        if (!aside.carriedBy.isEmpty())
            text += tr("Seine Bilder wurden seitdem mit dem Auftrag %1 bestellt; damit sie nicht doppelt berechnet "
                       "werden, kann er nicht mehr abgeschlossen werden.")
                        .arg(aside.carriedBy)
                + QLatin1Char(' ');
        else if (!seen.missing.isEmpty())
            text += tr("Seine Aufträge wurden seitdem aus dem Warenkorb entfernt; er kann deshalb nicht mehr "
                       "abgeschlossen werden.")
                + QLatin1Char(' ');
        else if (!seen.changed.isEmpty())
            text += tr("Seine Aufträge wurden im Warenkorb seitdem geändert; er kann deshalb nicht mehr so "
                       "abgeschlossen werden, wie er bestellt wurde.")
                + QLatin1Char(' ');
        if (finishable)
            text += tr("Mit „Auftrag abschließen“ fragt das Programm unseren Server nach ihm und schließt ihn ab; mit "
                       "„Auftrag stornieren“ wird er storniert");
        else
            text += tr("Mit „Auftrag stornieren“ wird er storniert");
        text += aside.payment.isEmpty() ? QStringLiteral(".")
                                        : tr(", und die Reservierung des Betrags für Ihre Zahlung wird aufgehoben.");
        if (TransferMarker::mayBeCarriedOut(aside.progress))
            text += QLatin1Char(' ') + tr("Ist er bei uns schon vollständig eingegangen, wird er wie bestellt "
                                          "ausgeführt.");
        text += QLatin1Char(' ') + tr("„Später“ fragt beim nächsten Programmstart wieder.");
        QMessageBox box(QMessageBox::Question, tr("Beiseitegelegter Auftrag"), text, QMessageBox::NoButton,
                        boxParent());
        box.setTextFormat(Qt::PlainText);
        QAbstractButton* finish =
            finishable ? box.addButton(tr("Auftrag abschließen"), QMessageBox::AcceptRole) : nullptr;
        QAbstractButton* cancel = box.addButton(tr("Auftrag stornieren"), QMessageBox::DestructiveRole);
        QAbstractButton* later = box.addButton(tr("Später"), QMessageBox::RejectRole);
        box.setDefaultButton(qobject_cast<QPushButton*>(later));
        box.setEscapeButton(later);
        box.exec();
        const QAbstractButton* answer = box.clickedButton();
        if (!answer || (answer != finish && answer != cancel))
            return false;
        // The box ran its own event loop: what holds now decides.
        QString error;
        if (!TransferMarker::takeBack(aside.id, &error)) {
            QMessageBox failed(QMessageBox::Warning, tr("Auftrag nicht fortgesetzt"),
                               tr("Der beiseitegelegte Auftrag %1 kann jetzt nicht fortgesetzt werden; das Programm "
                                  "fragt beim nächsten Programmstart wieder.")
                                   .arg(aside.id),
                               QMessageBox::Ok, boxParent());
            failed.setInformativeText(error);
            failed.exec();
            return false;
        }
        emitHoldingIfChanged();
        // It is the marked order again: the start's answers settle it.
        return answerStart(aside.id, answer == cancel);
    }
    return false;
}

QString TransferOwner::setAsideNote(const QString& fileName) const
{
    for (const TransferMarker::AsideOrder& aside : TransferMarker::asideOrders()) {
        if (!TransferMarker::mayBeCarriedOut(aside.progress) || !aside.files.contains(fileName))
            continue;
        return tr("Diese Bilder gehören zum beiseitegelegten Auftrag %1. %2 Bestellen Sie sie erneut, können sie "
                  "doppelt berechnet werden: Fragen Sie vorher bitte unseren Support mit der Auftragsnummer %1, ob "
                  "er ausgeführt wird.")
            .arg(aside.id, serverHolds(aside.progress));
    }
    return QString();
}
