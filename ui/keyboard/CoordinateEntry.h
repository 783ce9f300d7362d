#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/Control.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

class ImageCache;

namespace ui {

class ImageButtonBase;
class LabeledEdit;
class MultiLayoutKeyboard;
class TextEdit;

// How coordinates are written for the user. The positioning code installs the configured
// format; until then they are written as decimal degrees.
class CoordinateFormat {
public:
    virtual ~CoordinateFormat() = default;
    virtual os::String formatLatitude(float degrees) const = 0;
    virtual os::String formatLongitude(float degrees) const = 0;

    // The installed format (never null); null installs the decimal default again.
    static const CoordinateFormat& current();
    static void install(const CoordinateFormat* format);
};

// Fills the two texts from a coordinate pair on the clipboard (at most its first 256
// characters are read); false, with both unchanged, when there is none or a value is not
// a finite number.
bool pasteCoordinates(os::String& latitudeText, os::String& longitudeText);

// The latitude and longitude fields, the paste button and the coordinate keyboard. The
// fields hold free text in any notation the angle reader takes; the values are read and
// folded into range only when asked for (an unreadable field reads as 0).
class CoordinateEntry : public Control {
public:
    static constexpr int32_t maximumFieldLength = 20;

    CoordinateEntry(Control* parent, ImageCache& cache, const os::String& latitudeText,
                    const os::String& longitudeText, bool startInLongitude);

    void handleEvent(ControlEvent& event) override;

    float latitude() const;
    float longitude() const;
    // x, y in map units and the pair written latitude first.
    void position(gfx::Point& point, os::String& text) const;
    void setPosition(int32_t x, int32_t y);
    void switchField();

    TextEdit* latitudeEdit() const { return m_latitudeEdit; }
    TextEdit* longitudeEdit() const { return m_longitudeEdit; }
    TextEdit* currentEdit() const { return m_currentEdit; }
    ImageButtonBase* pasteButton() const { return m_pasteButton; }
    MultiLayoutKeyboard* keyboard() const { return m_keyboard; }

    // The folding of a read value: latitude into -90..90, longitude into -180..180.
    static float foldLatitude(double degrees);
    static float foldLongitude(double degrees);
    // The angle of a field's text; 0 for an empty or unreadable text, NaN or infinity.
    static double readAngle(const os::String& text);

private:
    void updateHasText();

    TextEdit* m_latitudeEdit = nullptr;
    TextEdit* m_longitudeEdit = nullptr;
    TextEdit* m_currentEdit = nullptr;
    ImageButtonBase* m_pasteButton = nullptr;
    LabeledEdit* m_latitudeRow = nullptr;
    LabeledEdit* m_longitudeRow = nullptr;
    MultiLayoutKeyboard* m_keyboard = nullptr;
};

// The coordinate entry in a dialog with "Cancel" and "Ok" (the waypoint editor's).
class CoordinateDialog : public SoftKeyDialog {
public:
    CoordinateDialog(const os::String& title, const os::String& latitudeText, const os::String& longitudeText,
                     bool startInLongitude);

    int32_t registerButtons(int32_t position) override;
    os::String latitudeText() const;
    os::String longitudeText() const;
    CoordinateEntry* entry() const { return m_entry; }

private:
    CoordinateEntry* m_entry = nullptr;
};

}  // namespace ui
