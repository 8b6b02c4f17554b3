// Map keys of designs and article maps are plain ASCII literals.
#pragma once

#include <QString>

inline QString key(const char* text)
{
    return QString::fromLatin1(text);
}
