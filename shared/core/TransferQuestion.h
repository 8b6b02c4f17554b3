// The question whether an order transfer goes on or is cancelled, as the
// main program asks it at start about an unsettled transfer and the cart
// asks it when the customer wants to stop a running one.
#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace TransferQuestion {

// Asks modally with the question icon, the title and the (rich) text given,
// and the buttons "fortsetzen" and "abbrechen". Going on loses nothing: it
// is the button that looks like OK, the default for Enter and the answer to
// Escape or closing the box. True unless "abbrechen" itself was pressed.
// While the box is open, *open (when given) holds it: whoever asked can
// close it, which answers "fortsetzen".
bool goOn(QWidget* parent, const QString& title, const QString& text, QPointer<QMessageBox>* open = nullptr);

} // namespace TransferQuestion
