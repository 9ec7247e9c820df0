#pragma once

#include <QRect>

#include <functional>

class QWidget;

// Centres a window's outer frame (title bar and borders included) over the
// rectangle `area` gives, the first time the window is shown. The window
// manager's frame has a size only once the window is on screen, so the
// place is set on showing and put right as soon as the frame is known.
// Where the platform places windows itself (Wayland), it does nothing.
void centreFrameOnFirstShow(QWidget *window, std::function<QRect()> area);
