/*
 * Sets the render switches' start values: red outline, screen quality.
 */
#include "RenderOpts.h"

QColor RenderOpts::hiColor = QColor(255, 0, 0);
bool RenderOpts::HQRendering = false;
bool RenderOpts::ARGBWindow = false;
