/*
 * Builds the page on which track recording is set up: a record switch, a format choice, a switch
 * for the track on the map and a folder field. Each item writes through its own binding, so a
 * change goes from the item to the stored setting, and the record switch also drives the recorder
 * and refreshes the map. The page keeps its own copy of the TracksContext, and the folder item and
 * its binding only refer to that copy. The folder field is changed through the chooser callback.
 */
#include "screens/settings/TracksPage.h"

#include "screens/map/MapScreen.h"
#include "screens/settings/OnlineServiceItems.h"

#include "exchange/TrackRecorder.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"

#include <vector>

namespace settings {

namespace {

constexpr uint32_t folderFieldFont = 43;

os::String tracksText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Stores the switch, then starts recording with the format chosen now, or stops it and
// closes the track file.
class TrackRecordBinding : public BoolSettingBinding {
public:
    TrackRecordBinding(BoolSetting& setting, CheckSettingItem& item, TrackRecorder* recorder)
        : BoolSettingBinding(setting)
        , m_item(item)
        , m_recorder(recorder)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        if (m_recorder) {
            // The branch asks the item and not value, so the item must already show the new state
            // when write is called.
            if (m_item.checked()) {
                m_recorder->start();
                m_recorder->enable();
            } else {
                m_recorder->stop();
                m_recorder->disable();
            }
        }
        // Runs for both states, and also when there is no recorder.
        MapScreen::refreshIfExists();
    }

private:
    CheckSettingItem& m_item;
    TrackRecorder* m_recorder;
};

// Shows the folder in use rather than the stored text; writes what the user picked.
class TrackFolderBinding : public StringSettingBinding {
public:
    TrackFolderBinding(StringSetting& setting, const TracksContext& context)
        : StringSettingBinding(setting)
        , m_context(context)
    {
    }
    os::String readText() override
    {
        // Without the callback the stored text is shown.
        return m_context.tracksFolder ? m_context.tracksFolder() : StringSettingBinding::readText();
    }

private:
    // A reference, so the context given to the constructor must live as long as the binding.
    const TracksContext& m_context;
};

ui::Control* framed(ImageCache& cache, const os::String& title, ui::Control* item)
{
    auto* frame = new ui::FramePanel(nullptr, cache, title, item, !title.isEmpty(), false, rowTitleFont);
    // An empty title also changes the alignment: the record item, framed without a title, gets 65,
    // while the titled folder field gets 64.
    frame->setAlignment(title.isEmpty() ? 65 : 64);
    return frame;
}

}  // namespace

TrackRecordItem::TrackRecordItem(const screens::PageContext& page, TrackRecorder* recorder)
    : CheckSettingItem(nullptr, page.images, tracksText(u"Track record"), 0, checkItemFont)
{
    bind(new TrackRecordBinding(page.settings.RecordTrack, *this, recorder));
}

TrackFormatItem::TrackFormatItem(const screens::PageContext& page)
    : GroupSettingItem(nullptr, page.images, os::String(), false)
{
    // Each row carries the table's stored value and not its position, so reordering the table
    // would not change the meaning of a saved TracksFormat.
    for (const TrackFormat& format : trackFormatTable)
        addRow(tracksText(format.englishDescription), format.value, 0);
    bindSetting(new EnumSettingBinding(page.settings.TracksFormat));
}

ShowTrackItem::ShowTrackItem(const screens::PageContext& page)
    : CheckSettingItem(nullptr, page.images, tracksText(u"Show latest 10 000 track points"), 0, checkItemFont)
{
    bind(new RedrawingBinding(page.settings.ShowTrack));
}

TrackFolderItem::TrackFolderItem(const screens::PageContext& page, const TracksContext& context)
    : TextSettingItem(nullptr, page.images, os::String(), ui::TextEdit::SingleLine, 0, false, folderFieldFont, false,
                      &namedImage(NamedImage::np_editbox))
    , m_context(context)
{
    setAlignment(ui::Align::FillWidth);
    bind(new TrackFolderBinding(page.settings.TracksFolder, context));
}

void TrackFolderItem::handleEvent(ui::ControlEvent& event)
{
    // The base goes first, because the check below reads the handled flag and the last
    // notification as they stand after it.
    TextSettingItem::handleEvent(event);
    const ui::ControlNotification* last = event.lastNotification();
    if (!event.handled || !last || last->code != ui::TextEdit::tappedNotification || !m_context.chooseFolder)
        return;
    std::vector<os::String> patterns;
    for (const TrackFormat& format : trackFormatTable)
        patterns.emplace_back(format.pattern);
    // The field's text is both the chooser's starting folder and the place for its answer; on a
    // cancel this copy is dropped and the field keeps its text.
    os::String folder = text();
    if (m_context.chooseFolder(patterns, folder))
        setText(folder);
}

TracksPage::TracksPage(const screens::PageContext& page, TracksContext context)
    : SettingsPage(u"Tracks")
    , m_context(std::move(context))
{
    ImageCache& cache = page.images;
    auto* flow = new ui::FlowPanel(nullptr, 0, 36);
    m_record = new TrackRecordItem(page, m_context.recorder);
    ui::LayoutPanel::add(flow, framed(cache, os::String(), m_record));
    m_format = new TrackFormatItem(page);
    ui::LayoutPanel::add(flow, m_format);
    m_showTrack = new ShowTrackItem(page);
    ui::LayoutPanel::add(flow, framed(cache, os::String(), m_showTrack));
    // This must be m_context and not the parameter, which has been moved from and ends with the
    // constructor while the item goes on referring to it.
    m_folder = new TrackFolderItem(page, m_context);
    ui::LayoutPanel::add(flow, framed(cache, tracksText(u"Track's folder"), m_folder));
    addRow(os::String(), flow);
}

void showTracksPage(const screens::PageContext& context, TracksContext own)
{
    // The page lives on the stack, so its items and context are gone once runModal returns.
    TracksPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
