// The main window as the wiring tests drive it: its product-line launches
// and its plugin interfaces are reachable, and the content client can be
// left out (the launches then skip their content refresh, as they do while
// the client does not exist).
#pragma once

#include "MainWindow.h"
#include "StartContentWait.h"
#include "StrapiClient.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>

#include <memory>

class WiringWindow : public MainWindow
{
    Q_OBJECT

public:
    // Built as the program's start builds it, and waited for until its
    // start content is there.
    explicit WiringWindow(QWidget* parent = nullptr)
        : MainWindow(parent)
    {
        kvtest::waitWhileUnpacking(seedContent);
        kvtest::waitForStartPage(startPageReading());
    }

    // A shown window without content client, as most tests want it.
    static std::unique_ptr<WiringWindow> shown(const QSize& size = QSize(1200, 900))
    {
        auto window = std::make_unique<WiringWindow>();
        window->dropContentClient();
        window->resize(size);
        window->show();
        return window;
    }

    // Without content client: no refresh before launches and cart openings.
    // The client stays a child of the window.
    void dropContentClient() { strapiClient = nullptr; }
    // Points the content refresh at another server (the test lab).
    void useContentServer(const QString& baseUrl)
    {
        strapiClient = new StrapiClient(baseUrl, QStringLiteral("lab-token"), this);
    }
    // How long a launch waits for the content refresh at most.
    int launchContentWait() const { return launchContentWaitMs; }
    void setLaunchContentWait(int ms) { launchContentWaitMs = ms; }

    void launch(const QString& line, const QString& aid = QString(), const QString& subGroup = QString(),
                const QString& headline = QString(), bool chosen = false, const QString& filter = QString(),
                const QVariantMap& map = QVariantMap())
    {
        LaunchMultiBildEditor(line, aid, subGroup, headline, chosen, filter, map);
    }
    void launchGraphic(const QString& line, const QString& aid, const QVariantMap& map)
    {
        LaunchGraphicEditor(line, aid, map);
    }

    FolderInterface* folder() const { return folderInterface; }
    VorschaubildInterface* thumbnails() const { return vorschaubildInterface; }
    OrderInterface* order() const { return orderInterface; }
    BuchInterface* book() const { return buchInterface; }
    GraphicInterface* graphic() const { return graphicInterface; }
    PreisInterface* preis() const { return preisInterface; }
    QVariantMap* sharedDebugMap() { return &debugMap; }
    QString current() const { return currentWarengruppe; }
    QSplitter* verticalSplitter() const { return vSplitter; }
    QSplitter* horizontalSplitter() const { return hSplitter; }

    template <typename T>
    T* part(const char* name) const
    {
        return findChild<T*>(QString::fromLatin1(name));
    }
    int page() const { return part<QStackedWidget>("stackedWidget_2")->currentIndex(); }
    QPushButton* auswaehlen() const { return part<QPushButton>("pbArtikelSelectAuswaehlen"); }
    // The option choosers of the article page (the graphic editor has
    // boxes of the same names).
    QComboBox* option1() const { return part<QWidget>("ArtikelAuswahl")->findChild<QComboBox*>("cbOption"); }
    QComboBox* option2() const { return part<QWidget>("ArtikelAuswahl")->findChild<QComboBox*>("cbOption2"); }
};
