#pragma once

#include <QObject>
#include <QVariantMap>

class BreadCrumbBar;
namespace PlugGui {
class Container;
}

// The graphic editor's one workflow: it keeps the article map of the
// product being designed and the index of the print side being edited.
// Every canvas reads and writes the shared map through it (App::workflow).
class Workflow : public QObject
{
    Q_OBJECT

public:
    // Container and bar may be null; sets App::workflow.
    Workflow(PlugGui::Container* container, BreadCrumbBar* bar, const QVariantMap& artikel,
             QObject* parent = nullptr);
    // Clears App::workflow when it still points here.
    ~Workflow() override;

    // Replaces the map and stores "KURZBEZEICHNUNG" again as text.
    void SetArtikel(QVariantMap artikel);
    QVariantMap GetArtikel() const;

    void SetSide(int side);
    int currentSide() const;

    PlugGui::Container* container() const { return m_container; }
    BreadCrumbBar* breadCrumbBar() const { return m_bar; }

signals:
    void SetSliderFromArtikel(QVariantMap artikel);

private:
    PlugGui::Container* m_container;
    BreadCrumbBar* m_bar;
    QVariantMap m_artikel;
    int m_side = 0;
};
