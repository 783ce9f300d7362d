/*
 * Exports the session's route to a file and imports a route from one. Export goes from the save
 * dialog to a writer that fills a scratch file, which then replaces the target. Import opens a
 * file, lets RouteImportDialog list the reader's items, and passes the dialog as the selection to
 * importSelectedRoutes, which reads the chosen items into one entry. The dialog and the import
 * share one reader, whose position matters: listing moves it past the items, so it is rewound
 * before reading. Failures are mostly shown to the user here and come back as false or an empty
 * pointer.
 */
#include "screens/routes/RouteExchange.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "exchange/TrackRecorder.h"
#include "map/ProbedFileType.h"
#include "map/route/RoadPosition.h"
#include "nav/ActiveRouteFile.h"
#include "nav/NavigationSession.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/sys/Progress.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/files/FileDialogs.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/GroupBox.h"
#include "ui/lists/ScrollView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace routes {

const char16_t* const damagedFileMessage = u"The file format is not supported or the file is damaged:\n'%ls'.";
const char16_t* const trackRecordFileMessage = u"File '%ls' is used for track record. Select another file.";
const char16_t* const noRoutesMessage = u"There is no routes in the file '%ls'.";
const char16_t* const lossyFormatQuestion =
    u"The text data can't be correctly saved in the current format, further import can lead to some problems. It "
    u"is recommended to use .gdb.\n format. Continue to save in the selected format?";

namespace {

const char16_t* const routePurpose = u"RteExportFormat";
constexpr uint32_t itemRowFont = 10;
constexpr uint32_t rowColourIndex = 1;

os::String exchangeText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// Writes the whole file to the scratch file beside the target and renames it over the
// target; the scratch file goes when anything fails, and the error passes on.
void writeReplacing(exchange::ExchangeWriter& writer, const os::Path& target)
{
    // Writing beside the target leaves an existing file whole until the new one is complete.
    const os::Path temporary = os::FileSystem::temporaryFor(target);
    os::OwnedPtr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary));
    try {
        // Lives inside the try block, so the busy state ends before the handler or the rename
        // runs.
        ApplicationBusy busy;
        writer.write(*stream);
        // Closed inside the try block, so an error while closing also discards the scratch file.
        stream->close();
    } catch (...) {
        // The stream is let go before its file is removed; the same order holds for the rename
        // below.
        stream.reset();
        os::FileSystem::remove(temporary, false);
        throw;
    }
    stream.reset();
    os::FileSystem::replaceWithTemporary(temporary, target);
}

// Whether the path names the file the track recorder has open now (the storage ignores
// case).
bool isRecordedTrack(const os::String& path)
{
    TrackWriter* writer = TrackRecorder::instance().writer();
    if (!writer || !writer->isOpen() || !writer->path().isValid())
        return false;
    // Both sides are taken through os::Path, so they are compared in the same textual form.
    return os::compareNoCase(writer->path().text().c_str(), os::Path(path).text().c_str()) == 0;
}

os::String unnamedItemName(uint32_t index)
{
    // Numbered by position from 0: the first item without a name becomes "Track 000".
    return os::String::format(u"Track %03d", index);
}

uint32_t itemTextColour()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(rowColourIndex)) | 0xFF000000u : 0xFF000000u;
}

// The height of a check row of the list: two lines of its font.
int32_t itemRowHeight()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The count is checked before the font is asked for; without a style or that font the height
    // is 0.
    Font* font = style && style->fontCount() > itemRowFont ? style->font(itemRowFont) : nullptr;
    return font ? 2 * font->lineHeight() : 0;
}

// Reads the current item into the entry (a route's points, or a track's simplified to a
// route) and moves the reader to the next item. The readers leave a track at the next item
// themselves; a route reader is moved on.
bool readItemAndMoveOn(exchange::TrackReader& reader, RouteFileEntry& entry, os::Progress& progress)
{
    if (!reader.isRoute())
        return reader.readAsRoute(entry, &progress);
    // The result is kept while the reader moves on, which happens even after a failed read.
    const bool read = reader.readRoute(entry, &progress);
    reader.nextItem();
    return read;
}

// Passes over the current item. A track is read and dropped, which leaves every reader at
// the next item as a read does (asking a track reader for its next item after a read would
// pass over that one too).
void skipItem(exchange::TrackReader& reader, os::Progress& progress)
{
    if (reader.isRoute()) {
        reader.nextItem();
        return;
    }
    // Lives only for this call, so the points of a skipped track never reach the imported entry.
    RouteFileEntry dropped;
    reader.readAsRoute(dropped, &progress);
}

}  // namespace

// Marks the application busy for the life of the object, so every way out of a scope, an exception
// included, ends it. The pointer is kept so that both ends act on the same application, and null
// makes the object do nothing.
ApplicationBusy::ApplicationBusy()
    : m_application(os::Application::instance())
{
    if (m_application)
        m_application->setBusy(true);
}

ApplicationBusy::~ApplicationBusy()
{
    if (m_application)
        m_application->setBusy(false);
}

void routeExportStartPoint(const NavigationSession& session, route::RoadPosition& out)
{
    if (!session.startPoint(out))
        makeCurrentPositionPoint(session, out);
    // The name and object ids belong to the place the point came from; the export writes
    // coordinates as the name instead.
    out.name.clear();
    out.objectIds.clear();
}

os::OwnedPtr<FileTypeList> makeRouteExportTypes(const NavigationSession& session)
{
    // The callback holds this pointer, so the session has to outlive the returned list and
    // whatever keeps the callback.
    const NavigationSession* source = &session;
    return exchange::ExchangeFormatRegistry::routeExportFormats([source](exchange::ExportedRoute& route) {
        if (!exchange::exportedRouteFromSession(*source, route))
            return false;
        // Done after the session has filled the route, because it overwrites the start found
        // there.
        route::RoadPosition start;
        routeExportStartPoint(*source, start);
        route.start.position = gfx::Point{start.point.x, start.point.y};
        route.start.ownName = false;
        // The name is the position in degrees with five decimals, y (the latitude) first.
        route.start.name = os::String::format(u"%.5f, %.5f", mapUnitsToDegrees(start.point.y),
                                              mapUnitsToDegrees(start.point.x));
        return true;
    });
}

bool exportThroughSaveDialog(const FileTypesMaker& makeTypes, const os::String& purpose,
                             const os::String& proposedName, const os::String& defaultExtension)
{
    try {
        // Each round builds a new type list and starts again from the proposed name; only refusing
        // the lossy-format question leads to another round.
        for (;;) {
            os::OwnedPtr<FileTypeList> types = makeTypes();
            if (!types)
                return false;
            const FileType* defaultType = types->findByExtension(defaultExtension);
            os::String path = proposedName;
            // The cast gives null both for a cancelled dialog and for a type that cannot create a
            // writer. The chosen type belongs to the list, so the list has to live until the
            // writer is made.
            auto* chosen = dynamic_cast<exchange::WriterFileType*>(
                files::showSaveFileDialog(purpose, path, *types, defaultType));
            if (!chosen)
                return false;
            os::OwnedPtr<exchange::ExchangeWriter> writer = chosen->createWriter();
            if (!writer)
                return false;
            if (!writer->isUnicode() && !askYesNo(u"%ls", exchangeText(lossyFormatQuestion)))
                continue;
            writeReplacing(*writer, os::Path(path));
            return true;
        }
    } catch (const os::Exception& error) {
        // File and writer errors end here as a message and a false result; exceptions of other
        // kinds pass through to the caller.
        showMessageText(error.message());
    }
    return false;
}

bool exportRoute(const NavigationSession& session)
{
    return exportThroughSaveDialog([&session] { return makeRouteExportTypes(session); }, os::String(routePurpose),
                                   exchangeText(u"Exported Routes"), os::String(u"gdb"));
}

// Lists the reader's items while it is being built, so count and holdsRoutes can be asked before
// the dialog is shown, or without showing it at all. Several items become check rows with an "All
// items" row after them; a single one appears as a plain label.
RouteImportDialog::RouteImportDialog(exchange::TrackReader& reader)
    : ui::PlainDialog(exchangeText(u"Import"))
{
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext{cache(), this, nullptr, true}, false, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);

    m_choices = new ui::GroupBox(nullptr, cache(), os::String(), false, false);
    m_choices->setAlignment(ui::Align::FillWidth);
    ui::Control::addChild(column, m_choices);
    // Asked before the listing moves the reader past the items.
    reader.rewind();
    m_holdsRoutes = reader.isRoute();
    os::String name;
    // Runs until the reader has no further item and leaves it there, which is why
    // importSelectedRoutes rewinds.
    for (uint32_t i = 0; reader.takeItemName(name); ++i) {
        if (name.isEmpty())
            name = unnamedItemName(i);
        m_names.push_back(name);
        m_choices->addRow(name, int32_t(i), 0);
    }
    if (m_names.size() > 1) {
        // The extra row takes the number after the last item: three items use rows 0 to 2, and
        // "All items" is row 3. Elsewhere 0 means there is no such row.
        m_allItems = m_names.size();
        m_choices->addRow(exchangeText(u"All items"), int32_t(m_allItems), 0);
    } else {
        // The group is hidden but keeps its row, since isSelected still reads the check mark of a
        // single item from it.
        m_choices->setHidden(true);
        const os::String shown = m_names.empty() ? os::String() : m_names[m_names.size() - 1];
        m_single = new ui::Label(nullptr, cache(), shown, itemRowHeight(), ui::Align::Left, itemRowFont,
                                 itemTextColour(), true, nullptr, true);
        ui::Control::addChild(column, m_single);
    }
    // Only tracks get the choice to reverse; for routes the box does not exist and reverse()
    // answers false.
    if (!m_holdsRoutes) {
        m_reverse = new ui::CheckBox(nullptr, cache(), exchangeText(u"Reverse"), 0, itemRowFont);
        m_reverse->setAlignment(ui::Align::FillWidth);
        auto* frame = new ui::FramePanel(nullptr, cache(), os::String(), m_reverse, false, true, itemRowFont);
        ui::Control::addChild(column, frame);
    }
    createClientArea(false, false);
    m_cancel = addBackOrCancelButton(false);
    m_ok = addMapOrOkButton(false);
    m_ok->setDisabled(true);
    // With a single item there is nothing to tick, so it is checked here and Ok is open at once.
    // This also lets a lone route be imported without running the dialog.
    if (m_names.size() == 1) {
        m_choices->setChecked(0, true);
        m_ok->setDisabled(false);
    }
}

RouteImportDialog::~RouteImportDialog() = default;

ui::CheckBox* RouteImportDialog::row(uint32_t index) const
{
    // Below two items no row is visible, so none is given out. The index may equal m_allItems,
    // which is the "All items" row.
    if (m_names.size() < 2 || index > m_allItems)
        return nullptr;
    return m_choices->row(int32_t(index));
}

void RouteImportDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::PlainDialog::onNotify(sender, notification);
    if (notification.code == ui::CheckBox::toggledNotification) {
        m_ok->setDisabled(false);
        return;
    }
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    if (sender == m_ok)
        accept();
    else if (sender == m_cancel)
        cancel();
}

bool RouteImportDialog::isSelected(uint32_t item) const
{
    // A ticked "All items" row selects each item, whatever the single rows say.
    if (m_allItems != 0 && m_choices->isChecked(int32_t(m_allItems)))
        return true;
    return item < m_names.size() && m_choices->isChecked(int32_t(item));
}

bool RouteImportDialog::reverse() const
{
    return m_reverse && m_reverse->checked();
}

uint32_t RouteImportDialog::count() const
{
    return m_names.size();
}

os::String RouteImportDialog::itemName(uint32_t item) const
{
    return item < m_names.size() ? m_names[item] : os::String();
}

// Walks the reader and the selection side by side: each turn has to use up exactly one item, read
// or skipped, or the index would no longer match the reader's position. Returns an entry with at
// least one point, or an empty pointer.
os::OwnedPtr<RouteFileEntry> importSelectedRoutes(const RouteSelection& selection, exchange::TrackReader& reader)
{
    os::OwnedPtr<RouteFileEntry> entry(new RouteFileEntry);
    {
        // The inner block ends the progress object before the points are reversed and the final
        // check shows its message.
        os::Progress progress(exchangeText(u"Import..."), os::String(), 0, 100);
        reader.rewind();
        for (uint32_t i = 0; i < selection.count() && !reader.isExhausted() && !progress.isCancelled(); ++i) {
            if (selection.isSelected(i)) {
                // Taken first: a reader may stand at the next item after the read.
                os::String name = selection.itemName(i);
                if (name.isEmpty())
                    name = reader.itemName();
                if (name.isEmpty())
                    name = unnamedItemName(i);
                const bool read = readItemAndMoveOn(reader, *entry, progress);
                // One unreadable item discards the whole entry, with the items read before it. A
                // cancelled read does the same, but without a message.
                if (!read) {
                    if (!progress.isCancelled())
                        showMessage(damagedFileMessage, name);
                    return {};
                }
                // Overwritten on each turn, so the entry ends up with the name of the last item
                // read.
                entry->texts[0] = name;
            } else {
                skipItem(reader, progress);
                progress.setPercent(int32_t(reader.progressPercent(100)));
            }
        }
    }
    // Reversed once after all reads, so with several tracks their order turns round as well as the
    // points within each.
    if (selection.reverse())
        std::reverse(entry->points.begin(), entry->points.end());
    if (entry->points.empty()) {
        showMessage(damagedFileMessage, os::String());
        return {};
    }
    return entry;
}

os::OwnedPtr<RouteFileEntry> importRouteFrom(const os::String& path)
{
    // Checked before the file is probed: the recorder's file is being written and is no
    // plan to follow, whatever its contents say.
    if (isRecordedTrack(path)) {
        showMessage(trackRecordFileMessage, path);
        return {};
    }
    os::OwnedPtr<os::InputStream> stream;
    // Opening has its own handler so that the user sees the system's reason; errors after this
    // point are reported as a damaged file.
    try {
        stream.reset(new os::CachedFileInputStream(path));
    } catch (const os::Exception& error) {
        showMessageText(error.message());
        return {};
    }
    try {
        os::OwnedPtr<FileTypeList> types = exchange::ExchangeFormatRegistry::routeImportFormats();
        // The reader takes over the stream, so stream must not be used after this line.
        os::OwnedPtr<exchange::TrackReader> reader =
            exchange::ExchangeFormatRegistry::createReader(*types, std::move(stream));
        if (!reader) {
            showMessage(damagedFileMessage, path);
            return {};
        }
        RouteImportDialog dialog(*reader);
        if (dialog.count() == 0) {
            showMessage(noRoutesMessage, path);
            return {};
        }
        // A lone route leaves nothing to choose and goes straight to the import. A lone track
        // still opens the dialog, because it may be reversed.
        if (!dialog.holdsRoutes() || dialog.count() != 1) {
            os::Application* application = os::Application::instance();
            if (!application)
                return {};
            application->runModal(&dialog);
            if (dialog.dialogResult() != ui::Dialog::accepted)
                return {};
        }
        return importSelectedRoutes(dialog, *reader);
    } catch (const os::Exception&) {
        showMessage(damagedFileMessage, path);
    }
    return {};
}

os::OwnedPtr<RouteFileEntry> importRouteFile()
{
    os::OwnedPtr<FileTypeList> types = exchange::ExchangeFormatRegistry::routeImportFormats();
    if (!types)
        return {};
    os::String path;
    if (!files::showOpenFileDialog(os::String(routePurpose), path, *types))
        return {};
    // Released before the import, which builds its own list of formats.
    types.reset();
    return importRouteFrom(path);
}

}  // namespace routes
