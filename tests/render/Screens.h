#pragma once

#include "render/view/MapView.h"

// The two screen shapes the view tests use.
inline constexpr ScreenSize portrait{480, 800};
inline constexpr ScreenSize landscape{800, 480};
