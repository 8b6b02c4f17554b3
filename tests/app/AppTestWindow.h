// A main window whose hooks into later parts of the program record their
// calls, and whose shell members are readable by the tests.
#pragma once

#include "AccordionMenu.h"
#include "HeaderBar.h"
#include "ImagePane.h"
#include "MainWindow.h"
#include "StartContentWait.h"
#include "StrapiClient.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVariantList>

class AppTestWindow : public MainWindow
{
    Q_OBJECT

public:
    // How the test takes the start: waited for until its start content is
    // there and shown, or as it comes (the event loop brings it).
    enum class Start { Waited, AsItComes };

    // Built as the program's start builds it.
    explicit AppTestWindow(QWidget* parent = nullptr, Start start = Start::Waited)
        : MainWindow(parent)
    {
        if (start == Start::AsItComes)
            return;
        kvtest::waitWhileUnpacking(seedContent);
        kvtest::waitForStartPage(startPageReading());
    }
    // The start content as the window's start left it.
    const SeedContent* startContent() const { return seedContent; }

    QStringList calls;
    QList<QVariantList> launches;
    QVariantMap updateMap;
    QString osVersion = QStringLiteral("14.5");

    HeaderBar* header() const { return headerBar; }
    AccordionMenu* menu() const { return accordionMenu; }
    ImagePane* pane() const { return imagePane; }
    QPushButton* actionButton() const { return pageButton; }
    QLabel* footer() const { return footerLabel; }
    QVariantMap debugLog() const { return debugMap; }
    QString cachedUser() const { return user; }
    QString cachedPass() const { return pass; }
    QString cachedToken() const { return token; }
    QString orderApiUrl() const { return apiUrl; }
    bool zipLoaded() const { return zipInterface != nullptr; }
    bool priceLoaded() const { return preisInterface != nullptr; }
    bool isNetto() const { return netto; }
    StrapiClient* contentClient() const { return strapiClient; }
    // A content client of its own, connected like the window's.
    StrapiClient* useContentServer(const QString& baseUrl, const QString& token)
    {
        strapiClient = new StrapiClient(baseUrl, token, this);
        strapiClient->platform = QStringLiteral("mac");
        connectContentClient();
        return strapiClient;
    }

protected:
    void LaunchMultiBildEditor(QString Warengruppe, QString AID, QString SubGroup, QString Headline, bool chosen,
                               QString ArtikelFilter, QVariantMap ArtikelMap) override
    {
        launches.append({Warengruppe, AID, SubGroup, Headline, chosen, ArtikelFilter, ArtikelMap});
    }
    void openPriceList() override { calls << QStringLiteral("preise"); }
    // The cart plugin is not in the program's plugin folder during these tests.
    void OpenCartSlot(bool, QString, QString) override { calls << QStringLiteral("cart"); }
    void openUserDialog() override { calls << QStringLiteral("benutzer"); }
    void openHistoryDialog() override { calls << QStringLiteral("history"); }
    QString systemVersion() const override { return osVersion; }

public:
    // The window's own "Meine Daten", as its link opens it.
    void openAccountDialog() { MainWindow::openUserDialog(); }
    void CheckAuftragFortsetzten() override { calls << QStringLiteral("check"); }
    int StartUpdate(QVariantMap info) override
    {
        calls << QStringLiteral("update");
        updateMap = info;
        return 0;
    }
};
