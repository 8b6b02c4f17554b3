// Stand-in of the outside price plugin: serves the fixed sample catalogue
// ":/tarifix/catalogue.json" through PreisInterface, each article priced as
// it is charged at the process's price clock (PriceClock).
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "PreisInterface.h"

class Tarifix : public QObject, public PreisInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PreisInterface_iid FILE "tarifix.json")
    Q_INTERFACES(PreisInterface)
    Q_PROPERTY(QStringList lastUserdata READ lastUserdata)
    Q_PROPERTY(int userdataCalls READ userdataCalls)

public:
    explicit Tarifix(QObject* parent = nullptr);

    QList<ArtikelStruct> GetArtikelListe() override;
    ArtikelStruct GetArtikel(QString artNr) override;
    QString GetWarengruppe(QString wgNummer) override;
    void SetUserdata(QString user, QString password, QString token) override;
    bool GetNetto() override;

    // The three texts of the last SetUserdata call (empty list before the
    // first) and the number of calls so far.
    QStringList lastUserdata() const { return m_lastUserdata; }
    int userdataCalls() const { return m_userdataCalls; }

    // Parses a catalogue document; false (and the lists left empty) when it
    // is not one. Articles with an empty or duplicate number are skipped.
    static bool parseCatalogue(const QByteArray& json, QList<ArtikelStruct>* articles,
                               QHash<QString, QString>* groups, QString* error);

private:
    // The catalogue as read.
    QList<ArtikelStruct> m_articles;
    QHash<QString, int> m_index;
    // Indexes of the articles with a promotion end.
    QList<int> m_promoted;
    // The list as last handed out, and which of m_promoted ran then.
    QMutex m_chargedMutex;
    QList<ArtikelStruct> m_charged;
    QList<bool> m_chargedRunning;
    bool m_chargedMade = false;
    QHash<QString, QString> m_groups;
    QStringList m_lastUserdata;
    int m_userdataCalls = 0;
};
