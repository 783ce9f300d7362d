#pragma once

#include "os/core/String.h"
#include "ui/widgets/Button.h"

#include <cstdint>

class PlaceRecord;

namespace places {

// The button beside "Go!" on the position pages: its caption is the text of the place under
// the map's cursor (empty without a place), one row on the button picture, shortened with
// ".." when the place's name is longer. A click is reported as a map button's click
// (notification 17).
class InfoMapButton : public ui::Button {
public:
    static constexpr uint32_t mapButtonClicked = 17;

    InfoMapButton(ui::Control* parent, ImageCache& cache);

    void onClick(ui::ControlEvent& event) override;
    // The row's height for one line of the caption, whatever its length.
    void layout() override;
    // The caption for the place, or empty for none.
    void showPlace(const PlaceRecord* place);
};

}  // namespace places
