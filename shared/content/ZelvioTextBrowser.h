// Shows local HTML pages: detail pages of the product templates, legal and
// help pages of the content cache. Links of the scheme "zelvio:" become a
// signal, web and mail links go to the system's handler, local HTML pages
// open in the browser itself with a back history. Pages come from the
// content server, so local files (linked pages, pictures, style sheets,
// opened documents) are only taken from the product and cache folders.
#pragma once

#include <QMap>
#include <QStringList>
#include <QTextBrowser>

class ZelvioTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ZelvioTextBrowser(QWidget* parent = nullptr);

    void loadHtmlFile(const QString& path, const QMap<QString, QString>& replacements);
    void setHtmlContent(const QString& html, const QString& baseFolder);
    void renderHtml(const QString& html, const QString& baseFolder, const QString& filePath);

    static QString decodeHtml(const QByteArray& bytes);
    static QString collectStylesheets(const QString& html, const QString& baseFolder);

    int availableWidth() const;
    // Local files only from the content folders; images fitted to the width.
    QVariant loadResource(int type, const QUrl& url) override;
    void applyHtml(bool keepScrollPosition);

    QStringList history() const { return m_history; }
    QString currentFile() const { return m_currentFile; }
    QString currentHtml() const { return m_currentHtml; }
    QString baseFolder() const { return m_baseFolder; }

    // Folders from which local files may be read or opened: the product
    // templates, the content cache and the program's own "Resources".
    static QStringList allowedFolders();
    static bool isAllowedLocalFile(const QString& path);

signals:
    void zelvioLinkClicked(const QString& keyword);
    void historyChanged();
    void pageActionChanged(const QString& label, const QString& target);

public slots:
    void goBack();
    void onAnchorClicked(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString resolveLocal(const QUrl& url) const;

    QString m_baseFolder;
    QString m_currentHtml;
    QString m_currentFile;
    QStringList m_history;
    int m_laidOutWidth = 0;
};
