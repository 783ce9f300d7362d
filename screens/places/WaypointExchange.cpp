/*
 * Moves waypoints between the store and exchange files. Export passes the format list and its
 * texts to the shared save-dialog routine. Import asks for a file, reads its records into a vector
 * of raw pointers and then gives them one by one to the store through a WaypointAdder. The count
 * in handed marks where ownership changes: records before it belong to the store, records from it
 * on are deleted here after a failure. Adding starts after reading has succeeded, so a file that
 * fails while being read adds nothing.
 */
#include "screens/places/WaypointExchange.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "exchange/WaypointStore.h"
#include "map/ProbedFileType.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/InputStream.h"
#include "os/text/Translator.h"
#include "screens/routes/RouteExchange.h"
#include "ui/MessageBox.h"
#include "ui/files/FileDialogs.h"

namespace places {

namespace {

const char16_t* const importPurpose = u"WptImportFormat";
const char16_t* const exportPurpose = u"WptExportFormat";

// The records from first on were never handed to the store: they are the importer's.
void deleteNotHandedOver(os::Vector<Waypoint*>& collected, uint32_t first)
{
    for (uint32_t i = first; i < collected.size(); ++i) {
        delete collected[i];
        collected[i] = nullptr;
    }
}

}  // namespace

os::OwnedPtr<FileTypeList> makeWaypointExportTypes()
{
    return exchange::ExchangeFormatRegistry::waypointExportFormats();
}

os::OwnedPtr<FileTypeList> makeWaypointImportTypes()
{
    return exchange::ExchangeFormatRegistry::waypointImportFormats();
}

void exportWaypointFile()
{
    routes::exportThroughSaveDialog(&makeWaypointExportTypes, os::String(exportPurpose),
                                    os::Translator::instance().translate(u"Exported Waypoints"), os::String(u"gdb"));
}

void addImportedWaypoints(os::Vector<Waypoint*>& collected, const WaypointAdder& add, uint32_t& handed)
{
    handed = 0;
    for (uint32_t k = 0; k < collected.size(); ++k) {
        Waypoint* waypoint = collected[k];
        // k counts from zero, so the first record becomes 001; the 1000th becomes 1000, because
        // %.3d sets a minimum width. Named records use up numbers too: a nameless third record is
        // 003 whatever precedes it.
        if (waypoint->name.isEmpty())
            waypoint->name = os::String::format(u"%.3d", int32_t(k + 1));
        // From the call on the record is the store's, whatever the call does.
        ++handed;
        collected[k] = add(waypoint);
    }
}

bool importWaypointsFrom(const os::String& path, const WaypointAdder& add)
{
    os::OwnedPtr<os::InputStream> stream;
    try {
        stream.reset(new os::CachedFileInputStream(path));
    } catch (const os::Exception& error) {
        // A file that cannot be opened shows the exception's own text; the later failures show the
        // damaged-file message.
        showMessageText(error.message());
        return false;
    }
    os::Vector<Waypoint*> collected;
    uint32_t handed = 0;
    try {
        os::OwnedPtr<FileTypeList> types = makeWaypointImportTypes();
        os::OwnedPtr<exchange::WaypointReader> reader =
            exchange::ExchangeFormatRegistry::createWaypointReader(*types, std::move(stream));
        if (!reader) {
            showMessage(routes::damagedFileMessage, path);
            return false;
        }
        // The inner block ends the busy state before a message box can open below.
        bool read;
        {
            routes::ApplicationBusy busy;
            read = reader->readAll(collected);
        }
        if (!read) {
            deleteNotHandedOver(collected, 0);
            showMessage(routes::damagedFileMessage, path);
            return false;
        }
        addImportedWaypoints(collected, add, handed);
    } catch (const os::Exception&) {
        // If reading threw, handed is still 0 and everything collected is deleted. If the fifth
        // add threw, handed is 5 and deletion starts at index 5, the sixth record.
        deleteNotHandedOver(collected, handed);
        showMessage(routes::damagedFileMessage, path);
        // What reached the store stays there, and the caller saves it.
        return handed > 0;
    }
    showNotice(u"%d waypoint(s) are imported.", int32_t(collected.size()));
    return true;
}

bool importWaypointFile(WaypointStore& store)
{
    os::OwnedPtr<FileTypeList> types = makeWaypointImportTypes();
    if (!types)
        return false;
    os::String path;
    if (!files::showOpenFileDialog(os::String(importPurpose), path, *types))
        return false;
    types.reset();
    // The adder may capture store by reference because the import runs to its end inside this
    // call.
    return importWaypointsFrom(path, [&store](Waypoint* waypoint) { return store.add(waypoint); });
}

}  // namespace places
