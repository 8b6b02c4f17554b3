// Dialog showing one HTML page in a ZelvioTextBrowser with a button bar:
// back, "Speichern" (PDF), accepting the privacy statement, "Schließen" and
// "Software beenden", chosen by four flags.
#pragma once

#include <QDialog>

namespace Ui {
class WebDialog;
}
class QPushButton;
class ZelvioTextBrowser;

class WebDialog : public QDialog
{
    Q_OBJECT
public:
    WebDialog(QWidget* parent, const QString& html, const QString& title,
              bool close, bool save, bool privacy, bool quit);
    ~WebDialog() override;

    ZelvioTextBrowser* browser() const { return m_browser; }

public slots:
    // Escape: ignored while the privacy statement waits for its acceptance.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // The privacy statement was accepted; sent once the dialog has closed.
    void privacyAccepted();

public slots:
    void Button_clicked();
    void PButton_clicked();

private slots:
    void DSButton_clicked();
    // "Software beenden": ends the program.
    void QuitButton_clicked();
    void updateBackButton();

private:
    void buildButtons(bool close, bool save, bool privacy, bool quit);

    Ui::WebDialog* ui;
    ZelvioTextBrowser* m_browser = nullptr;
    QPushButton* m_backButton = nullptr;
    // The privacy statement at start: it can only be left by accepting it
    // (or by quitting the program).
    bool m_privacy = false;
    bool m_accepted = false;
    bool m_quitting = false;
};
