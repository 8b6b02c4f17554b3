#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Small monochrome icons from the Material Icons font, named by their
// ligature names ("chevron_left", "close", ...). The font file is compiled
// into this library's resources as ":/fonts/MaterialIcons-Regular.ttf"; each
// deliverable registers it itself, at the latest on its first drawing.
// GUI thread only.
class MaterialIcons
{
public:
    MaterialIcons() = delete;

    // Registers the font once; true when its family is known afterwards.
    static bool load();
    // The registered family; empty until load() succeeded.
    static QString family();
    // Font of the registered family with the given pixel size (does not load).
    static QFont font(int pixelSize);
    // Code point of an icon name; 0 for a name the table does not know.
    static char16_t glyph(const QString& name);
    // The icon as a transparent square of size logical pixels, drawn in color
    // (the palette's window-text colour when color is invalid) at the
    // application's device pixel ratio. Stays transparent for an unknown
    // name, a glyph the font lacks, or a font that could not be loaded.
    static QPixmap pixmap(const QString& name, int size, const QColor& color);
    // QIcon of pixmap(name, size, color).
    static QIcon icon(const QString& name, const QColor& color, int size);

private:
    static QString s_family;
};
