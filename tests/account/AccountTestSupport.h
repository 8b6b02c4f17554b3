// Shared pieces of the account tests: the order server of the test lab with
// a known customer, the price stand-in, widget lookup and stored values.
#pragma once

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "OrderApi.h"
#include "OrderApiLab.h"
#include "PreisInterface.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPluginLoader>

namespace accounttest {

inline const QString kEmail = QStringLiteral("max@example.de");
inline const QString kPassword = QStringLiteral("geheim1");

// The price stand-in of the program's plugin folder.
inline QObject* priceRoot()
{
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    return loader.instance();
}

inline PreisInterface* price()
{
    return qobject_cast<PreisInterface*>(priceRoot());
}

inline QStringList lastUserdata()
{
    return priceRoot()->property("lastUserdata").toStringList();
}

inline int userdataCalls()
{
    return priceRoot()->property("userdataCalls").toInt();
}

inline OrderApiLab::Customer customer()
{
    OrderApiLab::Customer c;
    c.email = kEmail;
    c.password = kPassword;
    c.knr = QStringLiteral("4711");
    c.rechnungsadresse = {{QStringLiteral("anrede"), QStringLiteral("Frau")},
                          {QStringLiteral("vorname"), QStringLiteral("Erika")},
                          {QStringLiteral("name"), QStringLiteral("Muster")},
                          {QStringLiteral("strasse"), QStringLiteral("Lindenweg")},
                          {QStringLiteral("hnr"), QStringLiteral("12")},
                          {QStringLiteral("plz"), QStringLiteral("04109")},
                          {QStringLiteral("ort"), QStringLiteral("Leipzig")},
                          {QStringLiteral("land"), QStringLiteral("Deutschland")},
                          {QStringLiteral("email"), kEmail}};
    return c;
}

// Stores credentials (and a token) as the account dialog keeps them.
inline void storeCredentials(const QString& email, const QString& password, const QString& token = QString())
{
    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Userdata/user"), OrderApiCrypto::toStoredForm(email));
    settings.setValue(QStringLiteral("Userdata/pass"), OrderApiCrypto::toStoredForm(password));
    if (!token.isEmpty())
        settings.setValue(QStringLiteral("Userdata/token"), OrderApiCrypto::toStoredForm(token));
}

inline QString stored(const QString& key)
{
    return OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(key).toString());
}

template <typename T>
T* part(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// Empty when the label shows whole inside the frame: as high as its text
// needs and within the frame's inner rectangle; otherwise what is cut.
inline QString cutInFrame(const QLabel* label, const QFrame* frame)
{
    if (!label->isVisible())
        return QStringLiteral("hidden");
    const QRect inFrame(label->mapTo(frame, QPoint(0, 0)), label->size());
    if (label->height() < label->sizeHint().height() || !frame->contentsRect().contains(inFrame))
        return QStringLiteral("label %1,%2 %3x%4 (needs %5 high) in frame %6x%7")
            .arg(inFrame.x())
            .arg(inFrame.y())
            .arg(inFrame.width())
            .arg(inFrame.height())
            .arg(label->sizeHint().height())
            .arg(frame->contentsRect().width())
            .arg(frame->contentsRect().height());
    return QString();
}

} // namespace accounttest
