// The order server of the test lab: "/kv5/kv5apiV2.php" and its test path
// "/kv5/kv5apiV2.test.php". Every request must be JSON (Content-Type
// "application/json") with "ProductName" "KalvoraV5" and an "action"; every
// reply echoes the "action". Requests carry the token the lab issued, or
// "user"/"pass" in request form (decrypted with the build's order-API key
// pair); anything else gets error code 1, an expired token error code 2.
//
// State: customer accounts (provisioned by a test or a scenario, or created
// by "kv5register"), issued tokens, orders per customer, cancellations and
// recovery codes. Each action has a handler of its own; later parts add
// theirs with setActionHandler(). Per action a test can queue scripted
// replies (error code with text, a stall, an HTTP status, a body that is no
// JSON) that are used before the handler, once each, in order, and let the
// replies of an action be lost after its handler has run.
//
// The standalone demo lab reads a scenario file (customers, orders, scripted
// replies; see testlab/demo/orderapi-scenario.json) and keeps its state and
// its request log in a folder across restarts.
#pragma once

#include "LabMessage.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class TestLab;

class OrderApiLab
{
public:
    struct Customer
    {
        QString email;            // login name, unique (compared exactly)
        QString password;         // plain text
        QString knr;              // customer number; made up when empty
        int status = 1;           // 1 active, 2 blocked, 4 inactive, ...
        QString grund;            // reason of a block
        int kundengruppe = 1;     // 2 and 4: net prices
        double maxrechnung = 100; // invoice limit
        bool statusmails = true;
        bool gast = false;        // a guest record made by "kv5register" with "gast" true
        QVariantMap rechnungsadresse;
        QVariantMap lieferadresse;
    };

    // One accepted request as the action handlers see it.
    struct Call
    {
        LabRequest request;
        QVariantMap body;     // the JSON object
        QString action;
        QString email;        // the authenticated customer; empty for actions without login
        bool testPath = false;
    };
    // Returns the reply map (the lab adds "action") or fills raw and returns
    // an empty map with raw.status set.
    using ActionHandler = std::function<QVariantMap(OrderApiLab& api, const Call& call)>;

    // Installs the order server on lab; it stays installed until this object
    // is destroyed.
    explicit OrderApiLab(TestLab& lab);
    ~OrderApiLab();
    OrderApiLab(const OrderApiLab&) = delete;
    OrderApiLab& operator=(const OrderApiLab&) = delete;

    // The demo lab's order server for the lab's whole life: the scenario file
    // (may be empty) and the state folder with "state.json" and the request
    // log "requests.jsonl".
    static OrderApiLab* install(TestLab& lab, const QString& stateDir, const QString& scenarioFile);

    // ---- accounts and tokens
    void addCustomer(const Customer& customer);
    bool hasCustomer(const QString& email) const;
    Customer customer(const QString& email) const;
    void setCustomer(const Customer& customer); // replaces the account of that e-mail address
    // A new token for the customer, as a login would issue it.
    QString issueToken(const QString& email);
    // The next request that carries this token gets error code 2.
    void expireToken(const QString& token);
    void expireAllTokens();
    // Every token issued so far becomes unknown (a server restarted with
    // its state): requests carrying one get error code 1.
    void forgetAllTokens();
    QStringList validTokens() const;
    // The e-mail address of the customer a valid token was issued to; empty
    // for an unknown or expired token.
    QString customerOfToken(const QString& token) const;

    // ---- orders
    // order: "AID", "status", "zahlweise", "datum", "lastchange" (seconds),
    // "preis", "bilder"; "KNR" is the customer's number.
    void addOrder(const QString& email, const QVariantMap& order);
    QList<QVariantMap> orders(const QString& email) const;
    // Every accepted "kv5storno": {"Unique", "AuthorizationID", "email"}, and
    // "stripe" (the card map it named) when it named one.
    QList<QVariantMap> cancellations() const;
    // Merges changes into the customer's order of that "AID"; false when
    // there is none.
    bool updateOrder(const QString& email, const QString& aid, const QVariantMap& changes);
    // The server no longer holds the order of that "AID", whoever's it was
    // (lost with a restore, or never stored although the creation was
    // answered): the order list does not name it and the order actions find
    // none. False when no customer had it.
    bool forgetOrder(const QString& aid);

    // ---- password recovery
    // The code that step 1 mailed (written to the lab's log), empty when none.
    QString recoveryCode(const QString& email) const;
    // Replies of "kvWEBpwrecover" start with a UTF-8 byte-order mark.
    void setRecoveryBom(bool bom);

    // ---- scripted replies, used once each before the action's handler
    void queueError(const QString& action, int code, const QString& text = QString());
    void queueStall(const QString& action);
    void queueHttpStatus(const QString& action, int status);
    void queueBody(const QString& action, const QByteArray& body, const QByteArray& contentType = "text/html");
    void queueReply(const QString& action, const LabReply& reply);
    // A success reply of its own (the lab adds "action").
    void queueSuccess(const QString& action, const QVariantMap& reply);
    // The next `times` requests of the action are carried out by its handler
    // as usual, but their replies are lost: the lab closes the connection
    // without answering (a connection that broke after the server acted).
    void dropRepliesAfterHandling(const QString& action, int times = 1);
    // The next request of the action is carried out by its handler as
    // usual, but its reply leaves delayMs later (a slow answer, or with a
    // delay beyond the client's time-out one that never arrives in time).
    void holdReplyAfterHandling(const QString& action, int delayMs);

    // ---- extension
    void setActionHandler(const QString& action, ActionHandler handler);

    // ---- log
    // Requests that reached the order paths, in arrival order.
    QList<LabRequest> requests() const;
    QList<LabRequest> requests(const QString& action) const;
    // Requests that carried no login at all (neither a token nor both
    // "user" and "pass"), the actions that need none aside.
    QList<LabRequest> requestsWithoutLogin() const;
    void clearRequests();
    // Lines the lab wrote (the recovery codes it would have mailed).
    QStringList log() const;

    // Scenario: {"customers": [...], "orders": [...], "replies": {action: [...]}};
    // a reply {"dropAfterHandling": true} loses one reply of the action after
    // its handler ran.
    bool loadScenario(const QJsonObject& scenario, QString* error = nullptr);
    bool loadScenarioFile(const QString& path, QString* error = nullptr);
    // The JSON object of a scenario file.
    static bool readScenarioFile(const QString& path, QJsonObject* scenario, QString* error = nullptr);

    struct State;

private:
    TestLab& m_lab;
    int m_handlerId = 0;
    std::shared_ptr<State> d;
};

// Lab module entry used by installLabModules(): the order server with the
// scenario named by the lab's property "orderScenario" (kvlab's --scenario)
// and its state in dataDir/orderapi. Returns the server, which lives as long
// as the lab.
OrderApiLab* installOrderApi(TestLab& lab, const QString& dataDir);
