#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QString>
#include <QVariantMap>

#include <functional>

class Canvas;

// The graphic editor's project file "*.kv5": the canvas's document as
// indented JSON, encrypted with the token pair of the build configuration
// and written as one line of Base64 text. Beside it the asset folder
// "<base name>_KalvoraV5" keeps a copy of every picture of the design, so
// that a project still opens when the pictures have moved.
class GraphicFile
{
public:
    enum class DialogKind { Open, Save };
    // Asks for a file name; an empty result means cancelled.
    using FileNameAsker = std::function<QString(DialogKind kind, const QString& caption, const QString& startPath,
                                                const QString& filter)>;

    // Open dialog "Select the file" in the pictures folder; empty when
    // cancelled.
    static QString getLoadGraphicFile();
    // Save dialog preselecting suggestion; ".kv5" is appended when the
    // chosen name does not end with it (in any case). Empty when cancelled.
    static QString getSaveGraphicFile(const QString& suggestion);

    // Writes the project file (atomically) and copies the design's pictures
    // into the asset folder. The canvas takes path as its file path and
    // counts as saved. False, after a message, when the file cannot be
    // written.
    static bool saveV2(const QString& path, const Canvas* canvas);
    // Copies source to folder/<name>.<suffix of source> unless that exists.
    // Only a regular picture file is copied, named by a valid picture hash
    // with a plain suffix, and only into folder itself.
    // False only when a copy was due and could not be written (a full disk).
    static bool CopyAssetFile(QString source, QString name, QDir folder);
    // Loads a project file into the canvas; on a file that cannot be read
    // or is no project (another program, another key) shows "Loading error"
    // and leaves the canvas untouched.
    static bool read(const QString& path, Canvas* canvas);
    // Loads a document given as a map; the canvas keeps its file path.
    static bool read(QVariantMap document, Canvas* canvas);
    // The canvas's document with "format" and "version" as a map; the
    // canvas counts as saved afterwards.
    static QVariantMap saveToMap(const Canvas* canvas);

    // Reads, decrypts and parses a project file without any message.
    // False when the file cannot be read or holds no JSON object.
    static bool readDocument(const QString& path, QJsonDocument& document);
    // The project files' and the order state's encryption: the token key
    // and IV of the build configuration.
    static QString encryptText(const QString& plain);
    static QString decryptText(const QString& text);
    // The asset folder of a project file: beside it, named by the file's
    // base name (up to the first dot) followed by "_KalvoraV5".
    static QDir assetFolder(const QString& projectPath);
    static QString assetFolderName(const QString& projectPath);

    // Replaces the file dialogs (tests); an empty function restores them.
    static void setFileNameAsker(FileNameAsker asker);

private:
    static QString askFileName(DialogKind kind, const QString& caption, const QString& startPath,
                               const QString& filter);
    static QJsonDocument versionDocument();
};
