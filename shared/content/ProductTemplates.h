// Readers of the product templates that the content client writes under
// "Products" in the application data folder: one JSON object per article
// number in "Products/Settings", images in "Products/img", detail pages in
// "Products/html" (their pictures in "Products/html/img").
#pragma once

#include <QString>
#include <QVariantMap>

class ProductTemplates
{
public:
    ProductTemplates() = delete;

    static QString productsDir();
    static QString settingsDir();
    static QString imgDir();
    static QString htmlDir();
    static QString htmlImgDir();

    // Path of the template file of an article ("<nr>.json"); empty when the
    // article number is not a plain file name.
    static QString templatePath(const QString& artikelnummer);
    // The template as a map; empty when missing, unreadable or not an object.
    static QVariantMap load(const QString& artikelnummer);
    // Absolute path of a picture named by a template (e.g. "PREV") in
    // "Products/img"; empty when the name is not plain or the file is missing.
    static QString imagePath(const QString& name);
    // Absolute path of the article's detail page named by its "HTML" key in
    // "Products/html"; empty when not plain or missing.
    static QString htmlPath(const QString& name);
};
