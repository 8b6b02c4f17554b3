#pragma once

#include <QColor>

// Process-wide render switches of the editor's scene.
struct RenderOpts
{
    // Outline colour of canvas items; the editor widget sets it again at start.
    static QColor hiColor;
    // True only while a scene is rendered for print or export: items then
    // paint at full quality and leave out every editing aid.
    static bool HQRendering;
    // Never set; kept for items that would paint differently on a
    // translucent window.
    static bool ARGBWindow;
};
