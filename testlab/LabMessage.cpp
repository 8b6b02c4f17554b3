/*
 * Reads received requests and builds replies for the lab modules. The request side works from the
 * raw headers and body on each call and caches nothing: formField() goes through mimeType() and
 * formParts(), and action() tries JSON, form and query in turn. Bodies that cannot be parsed give
 * empty results, not errors. On the reply side json(), text() and error() all end in bytes(),
 * while stalled() and dropped() only set a flag for the sender.
 */
#include "LabMessage.h"

#include <QJsonObject>
#include <QUrl>

namespace {

// An empty result can mean an absent header or one with an empty value; hasHeader() tells them
// apart.
QByteArray findHeader(const QList<LabHeader>& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Parameters of a header value such as  form-data; name="a"; filename*=utf-8''x
// (names lower case; quoted values unescaped).
QList<QPair<QByteArray, QByteArray>> headerParameters(const QByteArray& value)
{
    QList<QPair<QByteArray, QByteArray>> params;
    int i = 0;
    const int n = value.size();
    // Skip the leading token (e.g. form-data).
    while (i < n && value[i] != ';')
        ++i;
    while (i < n) {
        // Each round starts on a ';', because the branches below stop at the next one or at the
        // end. A parameter without '=' is kept with an empty value.
        ++i; // ';'
        while (i < n && value[i] == ' ')
            ++i;
        QByteArray key;
        while (i < n && value[i] != '=' && value[i] != ';')
            key += value[i++];
        QByteArray val;
        if (i < n && value[i] == '=') {
            ++i;
            if (i < n && value[i] == '"') {
                ++i;
                while (i < n && value[i] != '"') {
                    // A backslash makes the next character literal, so a quoted a\"b gives a"b and
                    // the inner quote does not end the value.
                    if (value[i] == '\\' && i + 1 < n)
                        ++i;
                    val += value[i++];
                }
                if (i < n)
                    ++i; // closing quote
                // Anything between the closing quote and the next ';' is skipped, so that the next
                // round starts in the right place.
                while (i < n && value[i] != ';')
                    ++i;
            } else {
                while (i < n && value[i] != ';')
                    val += value[i++];
            }
        }
        params.append({key.trimmed().toLower(), val.trimmed()});
    }
    return params;
}

QByteArray parameter(const QList<QPair<QByteArray, QByteArray>>& params, const QByteArray& key)
{
    for (const auto& p : params) {
        if (p.first == key)
            return p.second;
    }
    return QByteArray();
}

// Needed beside parameter(), which returns the same empty value for a missing parameter and an
// empty one.
bool hasParameter(const QList<QPair<QByteArray, QByteArray>>& params, const QByteArray& key)
{
    for (const auto& p : params) {
        if (p.first == key)
            return true;
    }
    return false;
}

// An RFC 5987 value: charset'language'percent-encoded-bytes.
QString decodeExtendedValue(const QByteArray& value)
{
    // In utf-8''x%20y the quotes are at 5 and 6, and the rest decodes to "x y". Without two quotes
    // the whole value is taken as percent-encoded UTF-8.
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    const QByteArray charset = value.left(first).toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    // Charsets other than iso-8859-1 are read as UTF-8.
    return QString::fromUtf8(bytes);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace

QByteArray LabFormPart::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QByteArray LabRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

bool LabRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray LabRequest::mimeType() const
{
    QByteArray type = header("Content-Type");
    const int semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().toLower();
}

QJsonDocument LabRequest::json() const
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument();
    return document;
}

QVariantMap LabRequest::jsonMap() const
{
    // A body that is no JSON, or whose top level is a list, gives an empty map, so callers can
    // look up members without checking first.
    return json().object().toVariantMap();
}

QList<LabFormPart> LabRequest::formParts() const
{
    QList<LabFormPart> parts;
    if (mimeType() != "multipart/form-data")
        return parts;
    const QByteArray boundary = parameter(headerParameters(header("Content-Type")), "boundary");
    if (boundary.isEmpty())
        return parts;

    // In the body each boundary has "--" in front; pos stands on such a delimiter at the start of
    // each round.
    const QByteArray delimiter = "--" + boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // The line break before the delimiter belongs to the delimiter, so it is searched for
        // together with it and a line break that ends the data itself is kept. A part with no
        // delimiter after it is incomplete and is left out.
        const int next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;

        LabFormPart part;
        const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
        for (QByteArray line : lines) {
            // Splitting at '\n' leaves a '\r' on the line ends, which trimming removes.
            line = line.trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            part.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        part.rawDisposition = part.header("Content-Disposition");
        part.contentType = part.header("Content-Type");
        const auto params = headerParameters(part.rawDisposition);
        part.name = QString::fromUtf8(parameter(params, "name"));
        // The extended form wins when both are sent, as it can carry characters the plain one
        // cannot.
        if (hasParameter(params, "filename*"))
            part.fileName = decodeExtendedValue(parameter(params, "filename*"));
        else
            part.fileName = QString::fromUtf8(parameter(params, "filename"));
        // With headerEnd at 100 and next at 150 the data starts at 104 and is 46 bytes long.
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Skips only the line break, so that pos is on the "--" again, as the loop expects.
        pos = next + 2;
    }
    return parts;
}

QString LabRequest::formField(const QString& name) const
{
    const QByteArray type = mimeType();
    if (type == "application/x-www-form-urlencoded") {
        QByteArray text = body;
        // Form encoding writes a space as '+', which QUrlQuery leaves alone. A real plus arrives
        // as %2B and is not touched here.
        text.replace('+', "%20");
        const QUrlQuery form(QString::fromLatin1(text));
        return form.queryItemValue(name, QUrl::FullyDecoded);
    }
    if (type == "multipart/form-data") {
        const auto parts = formParts();
        for (const auto& part : parts) {
            if (part.name == name)
                return QString::fromUtf8(part.data);
        }
    }
    return QString();
}

QString LabRequest::action() const
{
    // A JSON object settles the matter: if it has no "action", the result is empty and neither
    // form nor query is tried.
    const QJsonDocument document = json();
    if (document.isObject())
        return document.object().value(QStringLiteral("action")).toString();
    const QString field = formField(QStringLiteral("action"));
    if (!field.isEmpty())
        return field;
    return query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
}

// Adds without replacing, so a name given twice is in the list twice. The returned reference
// allows chained calls.
LabReply& LabReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

LabReply LabReply::json(const QJsonDocument& document, int status)
{
    return bytes(document.toJson(QJsonDocument::Compact), "application/json", status);
}

LabReply LabReply::json(const QVariantMap& map, int status)
{
    return json(QJsonDocument::fromVariant(map), status);
}

LabReply LabReply::text(const QByteArray& text, int status, const QByteArray& contentType)
{
    return bytes(text, contentType, status);
}

LabReply LabReply::bytes(const QByteArray& data, const QByteArray& contentType, int status)
{
    LabReply reply;
    reply.status = status;
    reply.body = data;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

LabReply LabReply::error(int status, const QByteArray& body)
{
    // Without a body the reason phrase is used as text, so error(404) sends "Not Found".
    return bytes(body.isEmpty() ? reasonPhrase(status) : body, "text/plain; charset=utf-8", status);
}

LabReply LabReply::notFound()
{
    return error(404);
}

LabReply LabReply::stalled()
{
    LabReply reply;
    reply.stall = true;
    return reply;
}

LabReply LabReply::dropped()
{
    LabReply reply;
    reply.drop = true;
    return reply;
}

LabReply LabReply::delayed(int delayMs, const LabReply& reply)
{
    // Works on a copy, so the given reply can be used again. Its own delay is replaced, not added
    // to.
    LabReply copy = reply;
    copy.delayMs = delayMs;
    return copy;
}

QByteArray labReasonPhrase(int status)
{
    return reasonPhrase(status);
}
