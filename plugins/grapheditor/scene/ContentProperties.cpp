/*
 * Builds the shared property panel, calling initGraphEditorResources() before the form is set up.
 */
#include "ContentProperties.h"

#include "GraphEditorResources.h"

ContentProperties::ContentProperties(QWidget* parent)
    : QWidget(parent)
{
    initGraphEditorResources();
    setupUi(this);
}
