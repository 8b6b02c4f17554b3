// The content server of the test lab: the REST API under "/api/" in the
// server's data/attributes form with the bearer-token check and its paging
// (at most 100 entries a page, "meta.pagination"), and the
// uploaded pictures under "/uploads/". It serves the sample content
// (SampleContent); tests may replace collections, uploads and the token.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class TestLab;

class ContentApi
{
public:
    // Installs the content server's handler on lab; it stays installed until
    // this object is destroyed.
    explicit ContentApi(TestLab& lab);
    ~ContentApi();
    ContentApi(const ContentApi&) = delete;
    ContentApi& operator=(const ContentApi&) = delete;

    // Installs a content server for the lab's whole life (demo lab).
    static void install(TestLab& lab);

    // The bearer token the content server expects (the build's token).
    static QString buildToken();

    // Replaces the sample reply of a collection ("software-menues", ...).
    void setCollection(const QString& name, const QJsonObject& reply);
    // Faults of one page of a collection ("pagination[page]", 1 when not
    // given); a page has at most one.
    enum class PageFault {
        ServerError, // answered with 500
        EmptyData, // answered 200 with an empty "data" list and the usual meta
        UnpublishAfter, // served as usual; then its first entry is unpublished
                        // (once), so the next page starts one entry later
    };
    void setPageFault(const QString& name, int page, PageFault fault);
    // The same as setPageFault(name, page, PageFault::ServerError).
    void setFailingPage(const QString& name, int page);
    // When "meta.pagination" holds the counts ("pageCount" and "total")
    // besides "page" and "pageSize".
    enum class Counts {
        Always, // unless a request asks "pagination[withCount]=false"
        OnRequest, // configured without counts: only for "pagination[withCount]=true"
        Never, // a server that gives none, whatever the request asks
    };
    void setCounts(Counts counts);
    // Answers the single settings entry with 404 (no settings published).
    void setSettingsMissing(bool missing);
    // Serves bytes under "/uploads/<name>" instead of the sample picture.
    void setUpload(const QString& name, const QByteArray& bytes, const QByteArray& mimeType);
    void setToken(const QString& token);
    // Every answer of the content server (API pages and uploads) leaves this
    // many milliseconds late, as from a slow server; 0: at once.
    void setReplyDelay(int ms);
    // Back to the sample content.
    void reset();

    struct State;

private:
    TestLab& m_lab;
    int m_handlerId = 0;
    std::shared_ptr<State> d;
};

// Lab module entry used by installLabModules().
void installContentApi(TestLab& lab, const QString& dataDir);
