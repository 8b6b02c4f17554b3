#pragma once

// Registers the icons and pictures of the graphic editor's resource file.
// The scene library is static, so its resources must be pulled in by a call;
// every class that shows one of them calls this first. Cheap after the first call.
void initGraphEditorResources();
