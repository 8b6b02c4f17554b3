// What each group of the program's settings holds, in the customer's words.
// The code that writes a group names it there, the program's and each
// plugin's alike, so that a box about settings that could not be saved says
// what waits ("Ihre Lieferadresse", "die Versandart") and a plugin's new
// group needs no entry anywhere else. The names are kept among the
// process's objects (ProcessObjects.h): one list for the program and every
// plugin.
#pragma once

#include <QString>

namespace kvsettings {

// Names group (as written: "Versand", "Userdata") with text, German, for the
// customer; a later name of the same group replaces the earlier one. Call it
// on the application's thread, where the group is written.
void nameGroup(const QString& group, const QString& text);
// What nameGroup() named group; empty when no code named it.
QString groupName(const QString& group);

} // namespace kvsettings
