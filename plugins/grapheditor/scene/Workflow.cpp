#include "Workflow.h"

#include "App.h"

Workflow::Workflow(PlugGui::Container* container, BreadCrumbBar* bar, const QVariantMap& artikel, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_bar(bar)
    , m_artikel(artikel)
{
    App::workflow = this;
}

Workflow::~Workflow()
{
    m_container = nullptr;
    if (App::workflow == this)
        App::workflow = nullptr;
}

void Workflow::SetArtikel(QVariantMap artikel)
{
    m_artikel = artikel;
    m_artikel.insert(QStringLiteral("KURZBEZEICHNUNG"), m_artikel.value(QStringLiteral("KURZBEZEICHNUNG")).toString());
}

QVariantMap Workflow::GetArtikel() const
{
    return m_artikel;
}

void Workflow::SetSide(int side)
{
    m_side = side;
}

int Workflow::currentSide() const
{
    return m_side;
}
