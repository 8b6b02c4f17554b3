// For the probes preloaded into a program: whether an event is the expose
// of the program's main window on screen (its first paint follows).
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

namespace benchprobe {

inline bool isMainWindowExposed(QObject* watched, const QEvent* event)
{
    if (event->type() != QEvent::Expose)
        return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !window->isExposed())
        return false;
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget* widget : widgets) {
        if (widget->windowHandle() == window && qobject_cast<const QMainWindow*>(widget))
            return true;
    }
    return false;
}

} // namespace benchprobe
