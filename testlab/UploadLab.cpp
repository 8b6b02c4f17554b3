/*
 * Takes multipart uploads on the order paths and either stores the file under the customer's open
 * order or plays a scripted outcome. Each upload passes two callbacks: the head hook takes the
 * next script before the body is read, and the request handler acts on the complete form. Scripts
 * about reading or closing the connection take effect in the head hook; the others wait in
 * pending, by connection, until the handler fetches them. Both callbacks hold the State weakly and
 * do nothing once the UploadLab is gone. Open orders are saved at each change, and the log goes to
 * memory and to a file.
 */
#include "UploadLab.h"

#include "OrderApiLab.h"
#include "TestLab.h"
#include "WholeFile.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kUploadPath = QStringLiteral("/kv5/kv5apiV2.php");
const QString kUploadTestPath = QStringLiteral("/kv5/kv5apiV2.test.php");
const QString kUploadAction = QStringLiteral("kv5upload");

// Looks at the head alone, so the head hook and the handler can use the same test.
bool isUploadHead(const LabRequest& request)
{
    return (request.path == kUploadPath || request.path == kUploadTestPath) && request.mimeType() == "multipart/form-data";
}

// A stored name is a plain file name: no folders, no leading dot.
bool isPlainFileName(const QString& name)
{
    // The first character must be a letter or digit, and slashes are not in the set. "bild_1.jpg"
    // passes; ".jpg", "a/b.jpg" and "a..jpg" do not, nor does an empty name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return name.size() <= 200 && pattern.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// Built at first use. The pointers are not owned: the constructor enters an upload and the
// destructor takes it out.
QHash<const OrderApiLab*, UploadLab*>& registry()
{
    static QHash<const OrderApiLab*, UploadLab*> value;
    return value;
}

LabReply errorReply(int code, const QString& text)
{
    return LabReply::json(QVariantMap{{QStringLiteral("errorcode"), code},
                                      {QStringLiteral("errortext"), text},
                                      {QStringLiteral("action"), kUploadAction}});
}

LabReply sizeReply(qint64 size)
{
    // A double holds whole numbers exactly up to 2^53, far above the size of an upload held in
    // memory.
    const QJsonObject upload{{QStringLiteral("size"), double(size)}};
    return LabReply::json(QJsonDocument(QJsonObject{{QStringLiteral("uploads"), QJsonArray{upload}}}));
}

} // namespace

struct UploadLab::State
{
    // Stall, Drop and HalfClose are settled in the head hook. Pause and SlowRead only change how
    // the body is read. The others go through pending to handle(), so a new kind has to be placed
    // in one of these groups.
    enum class Kind {
        Normal,
        SizeZero,
        Stall,
        Drop,
        Pause,
        SlowRead,
        HalfClose,
        HttpStatus,
        ErrorCode,
        Reply,
        HeldAfterStoring
    };
    // The queue methods fill this by position, so the order of the fields matters and a new one
    // belongs at the end.
    struct Script
    {
        Kind kind = Kind::Normal;
        // Bytes of the body after which the connection is dropped or the reading pauses.
        qint64 bytes = 0;
        // For HeldAfterStoring it is the delay of the answer in milliseconds.
        int number = 0; // HTTP status or error code; the pause's milliseconds
        QString text;
        LabReply reply;
        qint64 bytesPerSecond = 0; // SlowRead
    };

    OrderApiLab* api = nullptr;
    // Set only when no store folder was given. The folder is deleted together with the State.
    std::unique_ptr<QTemporaryDir> tempDir;
    QString storeDir;
    QMap<QString, QString> openOrders; // e-mail address -> order id
    QList<Script> scripts;
    QHash<int, Script> pending; // connection -> the script taken for its request
    QList<Upload> log;
    int handlerId = 0;
    int headHookId = 0;

    QString orderDir(const QString& aid) const { return QDir(storeDir).filePath(QStringLiteral("orders/") + aid); }
    void save() const;
    void load();
    void record(const Upload& upload);
    LabReply handle(const LabRequest& request, const QList<LabFormPart>& parts);
    LabReply handleNormally(const LabRequest& request, Upload& upload, const LabFormPart* filePart,
                            const QString& token);
};

void UploadLab::State::save() const
{
    QJsonObject orders;
    for (auto it = openOrders.constBegin(); it != openOrders.constEnd(); ++it)
        orders.insert(it.key(), it.value());
    QString error;
    // A failed write is only reported; the orders in memory stay in force.
    if (!kvfile::writeWholeFile(QDir(storeDir).filePath(QStringLiteral("state.json")),
                                QJsonDocument(QJsonObject{{QStringLiteral("openOrders"), orders}}).toJson(), &error))
        qWarning().noquote() << "UploadLab:" << error;
}

void UploadLab::State::load()
{
    QFile file(QDir(storeDir).filePath(QStringLiteral("state.json")));
    // Without a file, as at the first start, the map stays empty. Damaged JSON gives an empty
    // object and so the same result.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject orders =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("openOrders")).toObject();
    for (auto it = orders.constBegin(); it != orders.constEnd(); ++it)
        openOrders.insert(it.key(), it.value().toString());
}

void UploadLab::State::record(const Upload& upload)
{
    // Memory comes first, so uploads() has the entry even when the file cannot be opened. The file
    // gets one JSON object per line and can grow without being read again.
    log.append(upload);
    const QJsonObject entry{{QStringLiteral("time"), upload.time.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("port"), int(upload.port)},
                            {QStringLiteral("parts"), QJsonArray::fromStringList(upload.partNames)},
                            {QStringLiteral("fileName"), upload.fileName},
                            {QStringLiteral("size"), double(upload.size)},
                            {QStringLiteral("sha256"), QString::fromLatin1(upload.sha256)},
                            {QStringLiteral("email"), upload.email},
                            {QStringLiteral("aid"), upload.aid},
                            {QStringLiteral("outcome"), upload.outcome}};
    QFile file(QDir(storeDir).filePath(QStringLiteral("uploads.jsonl")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

LabReply UploadLab::State::handle(const LabRequest& request, const QList<LabFormPart>& parts)
{
    Upload upload;
    upload.time = request.arrival;
    upload.port = request.localPort;
    // Points into the caller's list to avoid copying a large file, so it must not outlive parts.
    const LabFormPart* filePart = nullptr;
    QString token;
    for (const LabFormPart& part : parts) {
        upload.partNames.append(part.name);
        // The first "datei" part counts and the first token that is not empty; repeated parts
        // still appear in partNames.
        if (part.name == QLatin1String("datei") && !filePart)
            filePart = &part;
        else if (part.name == QLatin1String("token") && token.isEmpty())
            token = QString::fromLatin1(part.data);
    }
    if (filePart) {
        upload.fileName = filePart->fileName;
        upload.size = filePart->data.size();
        upload.sha256 = QCryptographicHash::hash(filePart->data, QCryptographicHash::Sha256).toHex();
    }
    upload.email = api ? api->customerOfToken(token) : QString();

    // take() also removes the script, so a later request on the same connection does not get it
    // again. Without an entry it returns a default Script, whose kind is Normal.
    const Script script = pending.take(request.connectionId);
    if (script.kind == Kind::HeldAfterStoring) {
        // Handled as usual; the answer leaves later.
        LabReply reply = handleNormally(request, upload, filePart, token);
        // The file is already written at this point. A refusal is delayed in the same way.
        reply.delayMs = script.number;
        return reply;
    }
    if (script.kind != Kind::Normal) {
        LabReply reply;
        switch (script.kind) {
        // Nothing is stored, but the log keeps the real size and hash of the file that was sent.
        case Kind::SizeZero:
            upload.outcome = QStringLiteral("size0");
            reply = sizeReply(0);
            break;
        case Kind::HttpStatus:
            upload.outcome = QStringLiteral("http");
            reply = LabReply::error(script.number);
            break;
        case Kind::ErrorCode:
            upload.outcome = QStringLiteral("errorcode");
            reply = errorReply(script.number, script.text);
            break;
        // Only Reply gets here: Normal and HeldAfterStoring are dealt with above, and the head
        // hook does not put the remaining kinds into pending.
        default:
            upload.outcome = QStringLiteral("reply");
            reply = script.reply;
            break;
        }
        record(upload);
        return reply;
    }

    return handleNormally(request, upload, filePart, token);
}

// The outcome starts as "refused" and becomes "stored" only after the write succeeded, so each
// early return logs a refusal. Each path records exactly once, which is why handle() does not
// record after calling this.
LabReply UploadLab::State::handleNormally(const LabRequest& request, Upload& upload, const LabFormPart* filePart,
                                          const QString& token)
{
    Q_UNUSED(request)
    Q_UNUSED(token)
    upload.outcome = QStringLiteral("refused");
    if (upload.email.isEmpty()) {
        record(upload);
        return errorReply(2, QStringLiteral("Token ungültig"));
    }
    // Set before the file is checked, so a refusal for a bad name still shows the order in the
    // log.
    upload.aid = openOrders.value(upload.email);
    if (upload.aid.isEmpty()) {
        record(upload);
        return errorReply(6, QStringLiteral("Kein offener Auftrag"));
    }
    // The null check also guards the use of filePart->data below.
    if (!filePart || !isPlainFileName(upload.fileName)) {
        record(upload);
        return errorReply(99, QStringLiteral("Ungültige Datei"));
    }
    const QString dir = orderDir(upload.aid);
    if (!kvfile::writeWholeFile(QDir(dir).filePath(upload.fileName), filePart->data)) {
        record(upload);
        return errorReply(99, QStringLiteral("Datei konnte nicht gespeichert werden"));
    }
    upload.outcome = QStringLiteral("stored");
    record(upload);
    return sizeReply(upload.size);
}

UploadLab::UploadLab(TestLab& lab, OrderApiLab& api, const QString& storeDir)
    : m_lab(lab)
    , d(std::make_shared<State>())
{
    d->api = &api;
    if (storeDir.isEmpty()) {
        d->tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvlab-uploads-XXXXXX"));
        d->storeDir = d->tempDir->path();
    } else {
        QDir().mkpath(storeDir);
        // Made absolute so that a later change of the working directory does not move the store.
        d->storeDir = QDir(storeDir).absolutePath();
        d->load();
    }
    registry().insert(&api, this);

    // The callbacks must not keep the State alive, or a temporary store would outlast the
    // UploadLab. Each call locks it for its own duration.
    std::weak_ptr<State> weak = d;
    d->headHookId = lab.addHeadHook([weak](const LabRequest& head) {
        TestLab::HeadDecision decision;
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !isUploadHead(head) || state->scripts.isEmpty())
            return decision;
        // The form fields are not known yet, so any multipart request to the two paths uses up a
        // script, whatever its action.
        const State::Script script = state->scripts.takeFirst();
        if (script.kind == State::Kind::Pause) {
            // Read on after the pause and handled as any upload.
            decision.kind = TestLab::HeadDecision::PauseAfter;
            // queuePause(1000, 500) arrives here as bytes 1000 and ms 500. Nothing goes into
            // pending, so handle() later treats the upload as Normal.
            decision.bytes = script.bytes;
            decision.ms = script.number;
            return decision;
        }
        if (script.kind == State::Kind::SlowRead) {
            // Read at the rate (with its pause) and handled as any upload.
            decision.kind = TestLab::HeadDecision::ReadSlowly;
            decision.bytesPerSecond = script.bytesPerSecond;
            decision.bytes = script.bytes;
            decision.ms = script.number;
            return decision;
        }
        if (script.kind != State::Kind::Stall && script.kind != State::Kind::Drop
            && script.kind != State::Kind::HalfClose) {
            // These need the complete request. The connection id keeps uploads that run at the
            // same time from getting each other's script.
            state->pending.insert(head.connectionId, script);
            return decision;
        }
        // Recorded from the head alone: part names, file name and customer stay empty and the size
        // stays -1.
        Upload upload;
        upload.time = QDateTime::currentDateTime();
        upload.port = head.localPort;
        if (script.kind == State::Kind::Stall) {
            upload.outcome = QStringLiteral("stall");
            decision.kind = TestLab::HeadDecision::StallUnread;
        } else if (script.kind == State::Kind::HalfClose) {
            upload.outcome = QStringLiteral("halfclose");
            decision.kind = TestLab::HeadDecision::HalfClose;
        } else {
            upload.outcome = QStringLiteral("drop");
            decision.kind = TestLab::HeadDecision::DropAfter;
            decision.bytes = script.bytes;
        }
        state->record(upload);
        return decision;
    });
    // Before the order server's handler, which takes JSON requests only.
    d->handlerId = lab.addHandlerFirst([weak](const LabRequest& request, LabReply& reply) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !isUploadHead(request))
            return false;
        // The body is taken apart once: uploads are large.
        const QList<LabFormPart> parts = request.formParts();
        const auto action = std::find_if(parts.begin(), parts.end(),
                                         [](const LabFormPart& part) { return part.name == QLatin1String("action"); });
        // Another action, or none, leaves the request to the handlers that follow. The comparison
        // is exact, including upper and lower case.
        if (action == parts.end() || action->data != kUploadAction.toLatin1())
            return false;
        reply = state->handle(request, parts);
        return true;
    });
}

UploadLab::~UploadLab()
{
    registry().remove(d->api);
    // An id of 0 means there is nothing to remove. install() relies on this when the lab is
    // already being destroyed.
    if (d->handlerId)
        m_lab.removeHandler(d->handlerId);
    if (d->headHookId)
        m_lab.removeHeadHook(d->headHookId);
}

UploadLab* UploadLab::install(TestLab& lab, OrderApiLab& api, const QString& storeDir)
{
    // The lab's destroyed signal deletes this object, so the caller must not. The returned pointer
    // is valid as long as the lab.
    auto* uploads = new UploadLab(lab, api, storeDir);
    // The lab's handlers are gone by the time it reports its destruction.
    QObject::connect(&lab, &QObject::destroyed, [uploads]() {
        // destroyed is sent from QObject's destructor, when the TestLab part no longer exists.
        // With both ids at 0 the destructor below does not call into it.
        uploads->d->handlerId = 0;
        uploads->d->headHookId = 0;
        delete uploads;
    });
    return uploads;
}

UploadLab* UploadLab::forOrderApi(const OrderApiLab* api)
{
    return registry().value(api);
}

void UploadLab::setOpenOrder(const QString& email, const QString& aid)
{
    // Replaces an earlier order of the same customer; files already stored under that one stay
    // where they are.
    d->openOrders.insert(email, aid);
    d->save();
}

QString UploadLab::openOrder(const QString& email) const
{
    return d->openOrders.value(email);
}

void UploadLab::closeOrder(const QString& email)
{
    d->openOrders.remove(email);
    d->save();
}

QStringList UploadLab::files(const QString& aid) const
{
    // The id becomes a folder name, so it must pass the same test as a file name. An order without
    // a folder also gives an empty list.
    if (!isPlainFileName(aid))
        return QStringList();
    return QDir(d->orderDir(aid)).entryList(QDir::Files, QDir::Name);
}

QString UploadLab::filePath(const QString& aid, const QString& fileName) const
{
    if (!isPlainFileName(aid) || !isPlainFileName(fileName))
        return QString();
    return QDir(d->orderDir(aid)).filePath(fileName);
}

QByteArray UploadLab::fileData(const QString& aid, const QString& fileName) const
{
    QFile file(filePath(aid, fileName));
    // filePath() returns an empty string for a name it rejects. An empty result can therefore mean
    // a bad name, a missing file or an empty one.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString UploadLab::storeDir() const
{
    return d->storeDir;
}

void UploadLab::queueNormal(int times)
{
    // queueNormal(2) followed by queueStall() lets two uploads through and stalls the third. A
    // count of 0 or less adds nothing.
    for (int i = 0; i < times; ++i)
        d->scripts.append(State::Script{State::Kind::Normal, 0, 0, QString(), LabReply()});
}

void UploadLab::queueHeldAfterStoring(int delayMs)
{
    d->scripts.append(State::Script{State::Kind::HeldAfterStoring, 0, delayMs, QString(), LabReply()});
}

void UploadLab::queueSizeZero(int times)
{
    for (int i = 0; i < times; ++i)
        d->scripts.append(State::Script{State::Kind::SizeZero, 0, 0, QString(), LabReply()});
}

void UploadLab::queueStall()
{
    d->scripts.append(State::Script{State::Kind::Stall, 0, 0, QString(), LabReply()});
}

void UploadLab::queueDrop(qint64 afterBodyBytes)
{
    d->scripts.append(State::Script{State::Kind::Drop, afterBodyBytes, 0, QString(), LabReply()});
}

void UploadLab::queueHalfClose()
{
    d->scripts.append(State::Script{State::Kind::HalfClose, 0, 0, QString(), LabReply()});
}

void UploadLab::queuePause(qint64 afterBodyBytes, int pauseMs)
{
    d->scripts.append(State::Script{State::Kind::Pause, afterBodyBytes, pauseMs, QString(), LabReply()});
}

void UploadLab::queueSlowRead(qint64 bytesPerSecond, qint64 pauseAfterBodyBytes, int pauseMs)
{
    // queueSlowRead(50000, 100000, 2000) reads the first 100000 bytes in about two seconds, stops
    // for two more, then goes on at 50000 bytes per second.
    d->scripts.append(State::Script{State::Kind::SlowRead, pauseAfterBodyBytes, pauseMs, QString(), LabReply(),
                                    bytesPerSecond});
}

void UploadLab::queueHttpStatus(int status)
{
    d->scripts.append(State::Script{State::Kind::HttpStatus, 0, status, QString(), LabReply()});
}

void UploadLab::queueError(int code, const QString& text)
{
    // The code travels in number and ends up as "errorcode", the text as "errortext".
    d->scripts.append(State::Script{State::Kind::ErrorCode, 0, code, text, LabReply()});
}

void UploadLab::queueReply(const LabReply& reply)
{
    d->scripts.append(State::Script{State::Kind::Reply, 0, 0, QString(), reply});
}

int UploadLab::scriptedLeft() const
{
    // Counts scripts that no request head has taken yet; one waiting in pending for its body is no
    // longer included.
    return int(d->scripts.size());
}

void UploadLab::clearScripts()
{
    // A script already taken by a request in progress still plays.
    d->scripts.clear();
}

QList<UploadLab::Upload> UploadLab::uploads() const
{
    // The caller gets its own list, which later uploads do not change.
    return d->log;
}

void UploadLab::clearLog()
{
    // Empties the list in memory only; uploads.jsonl keeps its lines.
    d->log.clear();
}

void installUploadLab(TestLab& lab, OrderApiLab& api, const QString& dataDir)
{
    // This path is never empty, so the constructor uses the lasting store and loads the open
    // orders of an earlier run.
    UploadLab::install(lab, api, QDir(dataDir).filePath(QStringLiteral("uploads")));
}
