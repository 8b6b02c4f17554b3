// The workflow's read-back of a stored editor state: before a canvas for a
// project file or a state map is made, the side, the product's current
// template with the stored side contents and the option choice are taken.
#include "Workflow.h"
#include "MapKey.h"

#include "ContentPaths.h"
#include "GraphicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QStandardPaths>

namespace {


bool present(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// Side index as decimal text -> that side's stored canvas.
QVariantMap sideContents(const QVariant& sides)
{
    QVariantMap contents;
    if (!present(sides))
        return contents;
    const QVariantList list = sides.toList();
    for (int i = 0; i < list.size(); ++i) {
        const QVariant stored = list.at(i).toMap().value(key("CURRENT_CA"));
        if (present(stored))
            contents.insert(QString::number(i), stored);
    }
    return contents;
}

void cantLoad()
{
    qWarning("Workflow::processCommand: MasterCanvas: can't load Artikel.");
}

// The decrypted document of a project file; false when it cannot be read.
bool readProjectState(const QString& path, QVariantMap& state)
{
    QJsonDocument document;
    if (!GraphicFile::readDocument(path, document))
        return false;
    state = document.object().toVariantMap();
    return true;
}

// The product's template as the content service stored it; false without a
// template (no message) or with one that is no JSON (warning).
bool readTemplate(const QString& number, QVariantMap& product)
{
    QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!folder.exists() || !folder.cd(key("Products")) || !folder.cd(key("Settings")))
        return false;
    // An article number names a file only in the plain form.
    if (!ContentPaths::isSafeName(number))
        return false;
    QFile file(folder.filePath(number + key(".json")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        cantLoad();
        return false;
    }
    product = document.object().toVariantMap();
    return true;
}

} // namespace

void Workflow::readBackState(const QVariant& source, bool takeStoredOption)
{
    const bool fromMap = source.typeId() == QMetaType::QVariantMap;
    QVariantMap state;
    if (fromMap) {
        state = source.toMap();
    } else if (!readProjectState(source.toString(), state)) {
        cantLoad();
        return;
    }

    const QVariant side = state.value(key("current_side"));
    if (present(side))
        m_side = side.toInt();
    const QVariant storedValue = state.value(key("Artikel"));
    if (!present(storedValue))
        return;
    const QVariantMap stored = storedValue.toMap();
    const QString number = stored.value(key("ARTIKELNUMMER")).toString();
    const QVariant storedOptionValue = stored.value(key("MAINOPTION"));
    const QVariantMap storedOption = present(storedOptionValue) ? storedOptionValue.toMap() : QVariantMap();
    QVariantMap contents = sideContents(stored.value(key("SIDES")));

    QVariantMap product;
    if (!readTemplate(number, product))
        return;

    QString previousKey;
    QString previousText;
    const QVariant currentOption = m_artikel.value(key("MAINOPTION"));
    if (present(currentOption)) {
        const QVariantMap option = currentOption.toMap();
        const QVariant selected = option.value(key("ITEM_SELECTED"));
        if (present(selected)) {
            previousKey = selected.toString();
            previousText = option.value(key("ITEMS")).toMap().value(previousKey).toString();
        }
    }

    // A side's stored canvas carries no side contents: they all come from
    // the article map in use. A project file brings its own.
    if (fromMap) {
        const QVariant sides = m_artikel.value(key("SIDES"));
        if (present(sides) && !sides.toList().isEmpty())
            contents = sideContents(sides);
    }

    m_artikel = product;

    const QVariant newSides = m_artikel.value(key("SIDES"));
    if (!contents.isEmpty() && present(newSides)) {
        QVariantList list = newSides.toList();
        for (int i = 0; i < list.size(); ++i) {
            const QVariant content = contents.value(QString::number(i));
            if (!present(content))
                continue;
            QVariantMap entry = list.at(i).toMap();
            entry.insert(key("CURRENT_CA"), content);
            list.replace(i, entry);
        }
        m_artikel.insert(key("SIDES"), list);
    }

    const QVariant newOption = m_artikel.value(key("MAINOPTION"));
    if ((previousKey.isEmpty() || previousText.isEmpty()) && present(newOption)) {
        // Fall back on the template's first item; without items there is no choice.
        const QVariantMap items = newOption.toMap().value(key("ITEMS")).toMap();
        previousKey = items.isEmpty() ? QString() : items.firstKey();
        previousText = items.isEmpty() ? QString() : items.first().toString();
    }

    QString storedKey;
    const QVariant storedSelected = storedOption.value(key("ITEM_SELECTED"));
    if (present(storedSelected))
        storedKey = storedSelected.toString();
    if (present(newOption) && present(newOption.toMap().value(key("ITEMS")))) {
        QVariantMap option = newOption.toMap();
        const QVariantMap items = option.value(key("ITEMS")).toMap();
        const QString label = option.value(key("BEZEICHNUNG")).toString();
        auto notice = [&label](const QString& itemText) {
            QMessageBox::information(nullptr, label,
                                     tr("Die Option \"%1\" wurde angepasst.\nNeue %1 %2").arg(label, itemText),
                                     QMessageBox::Ok);
        };
        if (present(items.value(storedKey)) && takeStoredOption) {
            option.insert(key("ITEM_SELECTED"), storedKey);
            if (storedKey != previousKey)
                notice(items.value(storedKey).toString());
        } else {
            option.insert(key("ITEM_SELECTED"), previousKey);
            if (takeStoredOption && !previousKey.isEmpty())
                notice(previousText);
        }
        m_artikel.insert(key("MAINOPTION"), option);
    }

    emit SetSliderFromArtikel(m_artikel);
}
