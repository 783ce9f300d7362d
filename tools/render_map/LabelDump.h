#pragma once

#include <string>

namespace render {
class MapPainter;
}

namespace rendermap {

// The labels the painter's last placement put on the screen, as JSON: one entry per placed
// label with its kind, text, text box (when its text was drawn) and icon rectangle (when an
// icon was drawn).
std::string labelJson(const render::MapPainter& painter);

}  // namespace rendermap
