#include "render/MapScreen.h"

namespace render {

MapScreen::~MapScreen() = default;

}  // namespace render
