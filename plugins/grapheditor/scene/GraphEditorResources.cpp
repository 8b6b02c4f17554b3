/*
 * Registers the compiled-in resources once, through the initialiser of a function-local static.
 */
#include "GraphEditorResources.h"

#include <QtGlobal>

static void initResourceFile()
{
    Q_INIT_RESOURCE(grapheditor);
}

void initGraphEditorResources()
{
    static const bool done = (initResourceFile(), true);
    Q_UNUSED(done);
}
