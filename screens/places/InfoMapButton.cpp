/*
 * A one-line button that names a place and reports its clicks under its own notification code;
 * showPlace() sets the caption and then runs layout() to fit the height.
 */
#include "screens/places/InfoMapButton.h"

#include "exchange/PlaceText.h"
#include "map/PlaceRecord.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/TextLayoutVariants.h"
#include "ui/controls/ControlEvent.h"

namespace places {

InfoMapButton::InfoMapButton(ui::Control* parent, ImageCache& cache)
    : Button(parent, cache, os::String(), namedImage(NamedImage::mb_body), nullptr, 46)
{
    setAlignment(ui::Align::FillWidth);
    setTextLayout(new LineLimitedTextLayout(1));
}

void InfoMapButton::layout()
{
    // Only the height is taken from the measurement; the width stays as it was.
    const ui::ControlSize oneLine = measure(cache(), normalImage(), caption(), fontIndex(), false, 0);
    ui::ControlSize s = size();
    s.height = oneLine.height;
    setSizeDirectly(s);
}

void InfoMapButton::onClick(ui::ControlEvent& event)
{
    event.notify(mapButtonClicked, this);
    event.handled = 1;
}

void InfoMapButton::showPlace(const PlaceRecord* place)
{
    // The record's own name wins; placeName() supplies a text only when that name is empty.
    if (!place)
        setCaption(os::String());
    else
        setCaption(place->name.isEmpty() ? exchange::placeName(*place) : place->name);
    layout();
}

}  // namespace places
