// The customer's past orders: the local history that the cart writes
// ("history/history.db" with one archive "<AID>.dat" per order) merged with
// the order server's list, which adds each order's state and the orders the
// local history does not know. Created by the main window for its link
// "history"; closing only hides it.
#pragma once

#include "OrderApi.h"

#include <QDialog>
#include <QDir>
#include <QMap>
#include <QString>
#include <QVariant>

class Crypto;
class HttpRequestWorker;
class PreisInterface;
class Ui_HistoryDialog;

class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    HistoryDialog(QWidget* parent, PreisInterface* preis, QString user, QString pass, QString token, QString url);
    ~HistoryDialog() override;

    void LoadHistoryFiles();
    void GetAuftragsliste();
    void Login();
    void ParseGetAdress(QMap<QString, QVariant> reply);
    void ParseAuftragsliste(QMap<QString, QVariant> reply);
    static QString StatusKlartext(int code);

    // The date text of seconds since the epoch ("dddd d MMMM yyyy hh:mm:ss",
    // local time, English names).
    static QString dateText(qint64 seconds);
    // The price text: German amount with two decimals, " €" and the VAT note.
    static QString priceText(double amount, bool netto);

public slots:
    void on_treeWidget_itemSelectionChanged();
    void handle_result(HttpRequestWorker* worker);
    void on_pushButton_clicked();

private:
    // Reads "Items" of history.db; false when the file is missing, cannot
    // be opened or is no JSON.
    bool readHistory(QVariantList* items) const;
    // Fits the order list's columns to their texts (ColumnFit).
    void fitOrderColumns();

    Ui_HistoryDialog* ui = nullptr;
    QDir historyDir;
    PreisInterface* preis = nullptr;
    QString user;
    QString pass;
    QString token;
    QString url;
    QString pendingAction;
    Crypto* crypto = nullptr;
    QString tokenKey;
    QString tokenIV;
    OrderApiRelogin relogin;
};
