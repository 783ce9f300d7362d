#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <functional>

class FileTypeList;
class WaypointStore;
struct Waypoint;

namespace places {

// The waypoints screen's two file commands: every visible waypoint written to an exchange
// file, and the waypoints of an exchange file added to the store. Both run modally on the
// application thread and end every failure in one message box.

// "Garmin GPS database" (gdb), "GPX Document" (gpx), "MapSource Document" (mps) and
// "OziExplorer waypoints" (wpt): the writers of the store's waypoints, and the readers.
os::OwnedPtr<FileTypeList> makeWaypointExportTypes();
os::OwnedPtr<FileTypeList> makeWaypointImportTypes();

// Asks for a file and a format and writes the waypoints; a failed write keeps the old file.
void exportWaypointFile();

// How an imported waypoint reaches the store: the record is handed over and the one the
// store keeps comes back (an older one it was merged into, maybe).
using WaypointAdder = std::function<Waypoint*(Waypoint* waypoint)>;

// Hands the collected records to the store in file order, naming a nameless one by its
// place in the file ("001", "002" ...), and keeps in collected what the store returned.
// handed counts the records handed over, also when an add throws: the records from there on
// are still the caller's.
void addImportedWaypoints(os::Vector<Waypoint*>& collected, const WaypointAdder& add, uint32_t& handed);

// Reads the file's waypoints and adds them to the store through add. The count of waypoints
// added is reported; an unknown or damaged file gets the damaged-file message and leaves the
// store as it was. Records that did not reach the store are deleted, those that did never
// are. True when the store has changed.
bool importWaypointsFrom(const os::String& path, const WaypointAdder& add);

// Asks for a file and imports its waypoints into store; true when
// waypoints were added (the caller then saves the store and redraws).
bool importWaypointFile(WaypointStore& store);

}  // namespace places
