#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QMap>
#include <QString>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The editor's modal question: a message, a row of standard buttons whose
// texts the caller may replace, and the clicked standard button as answer.
// Button texts may be given before the buttons exist; setButtons() applies
// them to the buttons it adds.
class ButtonsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ButtonsDialog(const QString& title = QString(), const QString& message = QString(),
                           QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::NoButton,
                           bool centered = false);
    ~ButtonsDialog() override;

    void setMessage(const QString& message);
    void setButtonText(QDialogButtonBox::StandardButton button, const QString& text);
    // Replaces the box's buttons, applies the default button and then every
    // stored text.
    void setButtons(QDialogButtonBox::StandardButtons buttons);
    void setDefaultButton(QDialogButtonBox::StandardButton button);

    // Runs the dialog modally: the value of the clicked standard button, or
    // 0 when the dialog was closed without a button (Escape, close button).
    int execute();

    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    QString message() const;

public slots:
    void slotButtonClicked(QAbstractButton* button);

private:
    void applyDefaultButton();

    QLabel* m_iconLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QVBoxLayout* m_extraLayout = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QDialogButtonBox::StandardButton m_defaultButton = QDialogButtonBox::NoButton;
    QDialogButtonBox::StandardButton m_clickedButton = QDialogButtonBox::NoButton;
    QMap<QDialogButtonBox::StandardButton, QString> m_buttonTexts;
};
