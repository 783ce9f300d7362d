#pragma once

#include "exchange/ExchangeReaders.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/screen/Dialog.h"

#include <cstdint>
#include <functional>

class FileTypeList;
class NavigationSession;
struct RouteFileEntry;

namespace os {
class Application;
}

namespace route {
struct RoadPosition;
}

namespace ui {
class Button;
class CheckBox;
class GroupBox;
class Label;
}

namespace routes {

// The route menu's two file commands: the active route written to an exchange file, and
// the routes or tracks of an exchange file read into one route plan. Both run modally on
// the application thread, end every failure in one message box and own all they make.

// Sets the application's busy flag for the scope of a long read or write.
class ApplicationBusy {
public:
    ApplicationBusy();
    ~ApplicationBusy();
    ApplicationBusy(const ApplicationBusy&) = delete;
    ApplicationBusy& operator=(const ApplicationBusy&) = delete;

private:
    os::Application* m_application;
};

// The messages of the import and export commands.
extern const char16_t* const damagedFileMessage;
extern const char16_t* const trackRecordFileMessage;
extern const char16_t* const noRoutesMessage;
extern const char16_t* const lossyFormatQuestion;

// The first point of an exported route: the session's explicit start when one is set, else
// the current position; with no name of its own.
void routeExportStartPoint(const NavigationSession& session, route::RoadPosition& out);

// The route writers over the session's route: "Garmin GPS database" (gdb), then
// "OziExplorer routes" (rte). The route starts at routeExportStartPoint.
os::OwnedPtr<FileTypeList> makeRouteExportTypes(const NavigationSession& session);

// The file export both the route and the waypoint export run: the save dialog with the
// purpose's remembered folder and type, the proposed name and the type of the default
// extension preselected; a writer that does not keep every character asks first (No opens
// the dialog again with a fresh list). The file is written through the file system's
// atomic replace, so a write that fails leaves the old file as it was. True when a file was
// written; an error is shown by its message.
using FileTypesMaker = std::function<os::OwnedPtr<FileTypeList>()>;
bool exportThroughSaveDialog(const FileTypesMaker& makeTypes, const os::String& purpose,
                             const os::String& proposedName, const os::String& defaultExtension);

// Writes the session's active route; true when a file was written.
bool exportRoute(const NavigationSession& session);

// Which items of a file to import and whether to reverse the plan.
class RouteSelection {
public:
    virtual ~RouteSelection() = default;
    virtual bool isSelected(uint32_t item) const = 0;
    virtual bool reverse() const = 0;
    // The number of items of the file.
    virtual uint32_t count() const = 0;
    // The item's name as it was offered; empty when the selection did not list names.
    virtual os::String itemName(uint32_t item) const
    {
        (void)item;
        return os::String();
    }
};

// "Import": the items of a route or track file as check rows, "All items" after them when
// there are several (one item is shown as its name, already chosen), and "Reverse" for
// track files. Ok is enabled once a row was changed.
class RouteImportDialog : public ui::PlainDialog, public RouteSelection {
public:
    // Lists the reader's items from its first one on (the reader is rewound).
    explicit RouteImportDialog(exchange::TrackReader& reader);
    ~RouteImportDialog() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    bool isSelected(uint32_t item) const override;
    bool reverse() const override;
    uint32_t count() const override;
    os::String itemName(uint32_t item) const override;

    // The item names as the rows show them; unnamed items are "Track 000", "Track 001" ...
    const os::Vector<os::String>& itemNames() const { return m_names; }
    // The file holds routes: no "Reverse", and one route needs no choice.
    bool holdsRoutes() const { return m_holdsRoutes; }
    ui::GroupBox* choiceList() const { return m_choices; }
    // The row of the item, or of "All items" at count(); null for one item or none.
    ui::CheckBox* row(uint32_t index) const;
    ui::CheckBox* reverseBox() const { return m_reverse; }
    ui::Label* singleItemLabel() const { return m_single; }
    ui::Button* okButton() const { return m_ok; }
    ui::Button* cancelButton() const { return m_cancel; }

private:
    os::Vector<os::String> m_names;
    ui::GroupBox* m_choices = nullptr;
    // The row index of "All items"; 0 when there is none.
    uint32_t m_allItems = 0;
    ui::Label* m_single = nullptr;
    ui::CheckBox* m_reverse = nullptr;
    ui::Button* m_ok = nullptr;
    ui::Button* m_cancel = nullptr;
    bool m_holdsRoutes = false;
};

// Reads the selected items into one plan in file order (routes as routes, tracks
// simplified to routes), reversed when asked. None after a failure (its message shown;
// nothing shown when the progress was cancelled) or when no point was read.
os::OwnedPtr<RouteFileEntry> importSelectedRoutes(const RouteSelection& selection, exchange::TrackReader& reader);

// The plan of a chosen file: refused with its own message when it is the file the track
// recorder is writing; else recognised by the route import formats, its items offered in
// the import dialog (a file of one route is taken at once) and read. None on failure or
// cancel.
os::OwnedPtr<RouteFileEntry> importRouteFrom(const os::String& path);

// Asks for a file through the open dialog and imports it; the caller gives the plan to
// the navigation session.
os::OwnedPtr<RouteFileEntry> importRouteFile();

}  // namespace routes
