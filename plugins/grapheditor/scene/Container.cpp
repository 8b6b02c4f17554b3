/*
 * Defines the container's constructor, which passes the parent to QWidget, and its destructor.
 */
#include "Container.h"

namespace PlugGui {

Container::Container(QWidget* parent)
    : QWidget(parent)
{
}

Container::~Container() = default;

} // namespace PlugGui
