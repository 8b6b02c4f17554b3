/*
 * Builds the question dialog and turns a button click into a return value. The constructor creates
 * all widgets first and then applies its arguments, partly through the setters. Button texts and
 * the default button are stored as well as applied, because replacing the standard buttons loses
 * both. A click reaches slotButtonClicked(), which notes the button and closes the dialog, and
 * execute() then returns the noted value.
 */
#include "ButtonsDialog.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ButtonsDialog::ButtonsDialog(const QString& title, const QString& message,
                             QDialogButtonBox::StandardButtons buttons, bool centered)
    : QDialog(nullptr)
{
    auto* grid = new QGridLayout(this);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_iconLabel, 0, 0, 3, 1);

    m_messageLabel = new QLabel(this);
    // The message is read as HTML, so a caller has to escape a literal ampersand or less-than
    // sign.
    m_messageLabel->setTextFormat(Qt::RichText);
    m_messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_messageLabel->setContentsMargins(2, 0, 0, 0);
    grid->addWidget(m_messageLabel, 0, 1, 1, 1, Qt::AlignVCenter);

    m_extraLayout = new QVBoxLayout();
    grid->addLayout(m_extraLayout, 1, 1, 1, 1);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &ButtonsDialog::slotButtonClicked);
    m_buttonBox->setFocus();
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);

    if (!title.isEmpty())
        setWindowTitle(title);
    if (!message.isEmpty())
        setMessage(message);
    if (buttons != QDialogButtonBox::NoButton)
        setButtons(buttons);
    if (centered)
        m_buttonBox->setCenterButtons(true);
}

ButtonsDialog::~ButtonsDialog() = default;

void ButtonsDialog::setMessage(const QString& message)
{
    m_messageLabel->setText(message);
}

QString ButtonsDialog::message() const
{
    return m_messageLabel->text();
}

void ButtonsDialog::setButtonText(QDialogButtonBox::StandardButton button, const QString& text)
{
    m_buttonTexts.insert(button, text);
    if (QPushButton* pushButton = m_buttonBox->button(button))
        pushButton->setText(text);
}

void ButtonsDialog::setButtons(QDialogButtonBox::StandardButtons buttons)
{
    m_buttonBox->setStandardButtons(buttons);
    applyDefaultButton();
    // QMap walks its keys in ascending order of the button's value.
    for (auto it = m_buttonTexts.cbegin(); it != m_buttonTexts.cend(); ++it) {
        if (QPushButton* pushButton = m_buttonBox->button(it.key()))
            pushButton->setText(it.value());
    }
}

void ButtonsDialog::setDefaultButton(QDialogButtonBox::StandardButton button)
{
    m_defaultButton = button;
    applyDefaultButton();
}

void ButtonsDialog::applyDefaultButton()
{
    const QList<QAbstractButton*> buttons = m_buttonBox->buttons();
    for (QAbstractButton* button : buttons) {
        auto* pushButton = qobject_cast<QPushButton*>(button);
        if (!pushButton)
            continue;
        // standardButton() gives NoButton for a button added to the box by hand; without the first
        // test such a button would match an unset default.
        const bool isDefault = m_defaultButton != QDialogButtonBox::NoButton
                               && m_buttonBox->standardButton(pushButton) == m_defaultButton;
        pushButton->setDefault(isDefault);
    }
}

int ButtonsDialog::execute()
{
    // Cleared so that an accept() without a click cannot return the answer of an earlier run.
    m_clickedButton = QDialogButtonBox::NoButton;
    if (exec() == QDialog::Rejected)
        return 0;
    return int(m_clickedButton);
}

void ButtonsDialog::slotButtonClicked(QAbstractButton* button)
{
    m_clickedButton = m_buttonBox->standardButton(button);
    // Cancel accepts too, so its click makes execute() return the value of Cancel and not 0.
    // Callers have to test for both.
    accept();
}
