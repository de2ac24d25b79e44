#pragma once
// Lines shown inverted over a window's picture without being drawn into its backing image: a
// rubber band that follows the mouse while the picture is out of date does not make the window
// paint first, as a client context on an invalidated window does.
#include <utility>
#include <vector>

#include "uiframe/core.h"

namespace uiframe {

class TWindow;

// Lines drawn inverted (R2_NOT with the default pen, in order) over what window shows, at every
// paint of its widget and never into the backing image. Replaces the lines set before; an empty
// list takes them away, and so does invalidating the window (the repaint takes away what a client
// context drew). They stay above what client contexts draw meanwhile. A window without a widget,
// or whose widget is not a plain window's, ignores them.
void SetInvertedLines(TWindow& window, std::vector<std::pair<TPoint, TPoint>> lines);

} // namespace uiframe
