/*
 * Builds the GPS settings page: the on/off switch, the list of detected sources and the options of
 * the selected one. The detected sources are kept as one text setting, which is parsed into
 * records with the hub's help; when that yields none, autodetection runs while the panel is being
 * built. Bindings connect the items to the settings and to the functions of the page context.
 * Choosing a source rebuilds its options, and a new autodetection rebuilds the whole source
 * section, so the source binding asks the panel for the current list instead of keeping a pointer.
 */
#include "screens/settings/GpsSettingsPage.h"

#include "gps/GpsHub.h"
#include "gps/GpsSource.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t trackFieldFont = 43;
// The skin font of group titles (font 0 draws no text).
constexpr uint32_t gpsFrameTitleFont = 65;

os::String gpsPageText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Checked while the hub runs; a change switches the GPS and stores ScanCOMPorts.
class GpsOnOffBinding : public SettingBinding {
public:
    explicit GpsOnOffBinding(const GpsPageContext& context)
        : m_context(context)
    {
    }
    // Reads the live state, not a stored setting; without a gpsRunning function the GPS counts as
    // stopped.
    int32_t read() override { return m_context.gpsRunning && m_context.gpsRunning() ? 1 : 0; }
    void write(const int32_t& value) override
    {
        // The context can only flip the state, so it is compared first: writing 1 while the GPS
        // runs does nothing, writing 0 calls toggle.
        const bool running = m_context.gpsRunning && m_context.gpsRunning();
        if ((value != 0) != running && m_context.toggle)
            m_context.toggle();
    }

private:
    // A reference, so the context must outlive the binding.
    const GpsPageContext& m_context;
};

// The option of the stored source kind (the first when none has it); choosing one stores
// its kind, restarts a running GPS with it and shows its options.
class GpsSourceBinding : public SettingBinding {
public:
    GpsSourceBinding(IntSetting& source, GpsSettingsPanel& panel, const GpsPageContext& context)
        : m_source(source)
        , m_panel(panel)
        , m_context(context)
    {
    }
    // The setting holds a kind while the list works with positions. With rows of kinds 3 and 1, a
    // stored 1 gives index 1, and a stored 2 falls back to index 0.
    int32_t read() override
    {
        GroupSettingItem* list = m_panel.sourceList();
        const int32_t stored = m_source.get();
        for (int32_t i = 0; list && i < list->count(); ++i)
            if (list->valueAt(i) == stored)
                return i;
        return 0;
    }
    void write(const int32_t& index) override
    {
        // The list is null while the section is being rebuilt, and an index outside the rows is
        // ignored.
        GroupSettingItem* list = m_panel.sourceList();
        if (!list || index < 0 || index >= list->count())
            return;
        // Stored before the restart, so that the GPS comes up with the new kind.
        m_source.set(list->valueAt(index));
        // Without a turnOn function the GPS is not turned off either, since nothing here could
        // bring it back.
        if (m_panel.onOffItem() && m_panel.onOffItem()->checked() && m_context.turnOn) {
            if (m_context.turnOff)
                m_context.turnOff();
            m_context.turnOn();
        }
        m_panel.buildSourceOptions();
    }

private:
    IntSetting& m_source;
    GpsSettingsPanel& m_panel;
    const GpsPageContext& m_context;
};

// Shows the tracks folder while no demo track is stored, which gives the file chooser a place to
// start. Reading does not store the folder; writing is left to the base.
class DemoTrackFileBinding : public StringSettingBinding {
public:
    DemoTrackFileBinding(StringSetting& setting, const GpsPageContext& context)
        : StringSettingBinding(setting)
        , m_context(context)
    {
    }
    os::String readText() override
    {
        const os::String stored = StringSettingBinding::readText();
        if (stored.isEmpty() && m_context.tracksFolder)
            return m_context.tracksFolder();
        return stored;
    }

private:
    const GpsPageContext& m_context;
};

// An untitled frame gets no header image and font 0; a titled one gets both the header and the
// title font.
ui::Control* framed(ImageCache& cache, const os::String& title, ui::Control* item)
{
    auto* frame = title.isEmpty()
                      ? new ui::FramePanel(nullptr, cache, title, item, namedImage(NamedImage::np_group_box_alt_body),
                                           nullptr, 0)
                      : new ui::FramePanel(nullptr, cache, title, item, namedImage(NamedImage::np_group_box_alt_body),
                                           &namedImage(NamedImage::np_group_box_alt_header), gpsFrameTitleFont);
    frame->setAlignment(65);
    return frame;
}

}  // namespace

// Splits the text at semicolons and takes the part before the colon as the source's name. For
// "a:1;b" the first entry is "a:1" with the name "a"; the second is "b", which is its own name.
// Besides building records this configures the hub's sources, so parsing has a lasting effect on
// them.
os::Vector<GpsReceiverRecord> parseDetectedSources(GpsHub& hub, const os::String& text)
{
    os::Vector<GpsReceiverRecord> records;
    const os::String separator(u";");
    const os::String colon(u":");
    uint32_t start = 0;
    while (start < text.length()) {
        uint32_t end = text.find(separator, start);
        if (end == os::npos)
            end = text.length();
        // An empty entry ends the parsing: "a;;b" yields at most the record of a.
        if (end == start)
            break;
        const os::String entry = text.substr(start, end - start);
        const uint32_t nameEnd = entry.find(colon);
        const os::String name = nameEnd == os::npos ? entry : entry.substr(0, nameEnd);
        // A name the hub does not know is skipped, and the entries after it are still read.
        if (GpsSource* source = hub.findSource(name)) {
            GpsReceiverRecord record;
            record.kind = gpsSourceKind(name);
            record.sourceName = name;
            // The source receives the whole entry, name included, and its record is kept only if
            // it accepts that.
            if (source->configure(entry))
                records.push_back(record);
        }
        // Steps over the separator; after the last entry this lies past the end and stops the
        // loop.
        start = end + 1;
    }
    return records;
}

// Lays out the autodetect button above a frame with two holders, one for the source section and
// one for the options. The holders stay for the panel's life while the grids inside them are
// deleted and built anew.
GpsSettingsPanel::GpsSettingsPanel(ui::Control* parent, const screens::PageContext& page, const GpsPageContext& context)
    : ui::GridLayout(parent, 0, 0, 36)
    , m_cache(page.images)
    , m_settings(page.settings)
    , m_context(context)
{
    ImageCache& cache = page.images;
    m_autodetect = ui::Button::create(nullptr, cache, gpsPageText(u"Autodetect settings"),
                                      namedImage(NamedImage::sm_dialog_button),
                                      &namedImage(NamedImage::sm_dialog_button_p), namedImage(NamedImage::np_gps_detect),
                                      &namedImage(NamedImage::np_gps_detect_p), checkItemFont);
    m_autodetect->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(this, m_autodetect, 0, 0);
    auto* flow = new ui::FlowPanel(nullptr, 0, 36);
    // Grids, so that the section they carry is arranged.
    m_sourceHolder = new ui::GridLayout(nullptr, 0, 0, 36);
    ui::LayoutPanel::add(flow, m_sourceHolder);
    m_optionsHolder = new ui::GridLayout(nullptr, 0, 0, 36);
    ui::LayoutPanel::add(flow, m_optionsHolder, true);
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), flow, false, false, 0);
    frame->setAlignment(65);
    ui::GridLayout::addChild(this, frame, 0, 1);

    const os::String text = m_settings.GpsDetectedSources.get();
    if (!text.isEmpty())
        loadDetectedSources(text);
    // Also taken when a text is stored but none of its entries gave a record. The setting is then
    // read again, because autodetection reports through it.
    if (text.isEmpty() || m_sources.empty()) {
        runAutodetect();
        loadDetectedSources(m_settings.GpsDetectedSources.get());
    }
    // Comes last because the rows are made from m_sources.
    buildSourceSection();
}

void GpsSettingsPanel::loadDetectedSources(const os::String& text)
{
    // Replaces the former records; without a hub the list becomes empty.
    m_sources = m_context.hub ? parseDetectedSources(*m_context.hub, text) : os::Vector<GpsReceiverRecord>();
}

// Turns a running GPS off for the time of the search and afterwards back on. The state is asked
// again at the end, so a GPS that autodetection has already started is not started twice, and one
// that was off before is not turned on here.
void GpsSettingsPanel::runAutodetect()
{
    const auto running = [this] { return m_context.gpsRunning && m_context.gpsRunning(); };
    const bool wasOn = running();
    if (wasOn && m_context.turnOff)
        m_context.turnOff();
    if (m_context.autodetect)
        m_context.autodetect();
    if (wasOn && !running() && m_context.turnOn)
        m_context.turnOn();
}

void GpsSettingsPanel::buildSourceSection()
{
    // The switch and the list sit in this grid, so their pointers are cleared along with it. On
    // the first call the pointer is null and the delete does nothing.
    delete m_sourceGrid;
    m_onOff = nullptr;
    m_sourceList = nullptr;
    m_sourceGrid = new ui::GridLayout(nullptr, 0, 0, 36);
    ui::GridLayout::addChild(m_sourceHolder, m_sourceGrid, 0, 0);
    m_onOff = new CheckSettingItem(nullptr, m_cache, gpsPageText(u"Gps On/Off"), 0, checkItemFont);
    m_onOff->bind(new GpsOnOffBinding(m_context));
    ui::GridLayout::addChild(m_sourceGrid, framed(m_cache, os::String(), m_onOff), 0, 0);
    m_sourceList = new GroupSettingItem(nullptr, m_cache, os::String(), false);
    for (const GpsReceiverRecord& record : m_sources) {
        GpsSource* source = m_context.hub ? m_context.hub->findSource(record.sourceName) : nullptr;
        // The list can therefore have fewer rows than there are records.
        if (!source)
            continue;
        os::String description;
        source->displayName(description, &record, true);
        // The row's value is the kind, which the binding stores and buildSourceOptions reads back.
        m_sourceList->addRow(description, int32_t(record.kind), 0);
    }
    // Bound after the rows are added, because the binding's read looks for the stored kind among
    // them.
    m_sourceList->bind(new GpsSourceBinding(m_settings.GpsSource, *this, m_context));
    // With fewer than two sources there is nothing to choose. The hidden list still holds its row,
    // which decides the options.
    if (m_sources.size() < 2)
        m_sourceList->setHidden(true);
    ui::GridLayout::addChild(m_sourceGrid, m_sourceList, 0, 1, 1, 1, true);
    buildSourceOptions();
}

// Shows the settings that belong to the selected kind. The holder is hidden first and shown again
// by the kinds that have options, so with other kinds it takes part empty and hidden.
void GpsSettingsPanel::buildSourceOptions()
{
    delete m_optionsGrid;
    m_optionsGrid = nullptr;
    m_trackFile = nullptr;
    m_optionsHolder->setHidden(true);
    if (!m_sourceList || m_sourceList->count() == 0) {
        // The layout is still needed, as options may just have been removed.
        relayoutAll();
        return;
    }
    // No selection (-1) counts as the first row.
    const int32_t kind = m_sourceList->valueAt(std::max(m_sourceList->selectedIndex(), 0));
    Settings& settings = m_settings;
    // These two kinds share one option, the log of the receiver's data.
    if (kind == 1 || kind == 2) {
        m_optionsGrid = new ui::GridLayout(nullptr, 0, 0, 36);
        ui::GridLayout::addChild(m_optionsHolder, m_optionsGrid, 0, 0);
        auto* log = new MultiCheckSettingItem(nullptr, m_cache, os::String(), false);
        log->addRow(gpsPageText(u"Record low-level data sent to or received from the GPS receiver to \\gps_log.txt"),
                    0, 0);
        log->addBinding(new BoolSettingBinding(settings.LogCOMPorts));
        log->load();
        ui::GridLayout::addChild(m_optionsGrid, log, 0, 0);
        m_optionsHolder->setHidden(false);
    } else if (kind == 3) {
        m_optionsHolder->setHidden(false);
        m_optionsGrid = new ui::GridLayout(nullptr, 0, 0, 36);
        ui::GridLayout::addChild(m_optionsHolder, m_optionsGrid, 0, 0);
        m_trackFile = new TextSettingItem(nullptr, m_cache, os::String(), ui::TextEdit::SingleLine, 0, false,
                                          trackFieldFont, false, &namedImage(NamedImage::np_editbox));
        m_trackFile->setAlignment(ui::Align::FillWidth);
        // Bound to the demo track setting, with the tracks folder shown in place of an empty one.
        m_trackFile->bind(new DemoTrackFileBinding(m_settings.GpsDemoTrack, m_context));
        ui::GridLayout::addChild(m_optionsGrid, framed(m_cache, gpsPageText(u"Track file"), m_trackFile), 0, 0);
        auto* rate = new ComboSettingItem(nullptr, m_cache, gpsPageText(u"Play rate"), false, nullptr, nullptr, nullptr,
                                          nullptr);
        const os::String rateFormat = gpsPageText(u"x %d");
        // The stored value is the exponent, not the rate: 0 to 3 show as x 1, x 2, x 4 and x 8.
        for (int32_t i = 0; i < 4; ++i)
            rate->addItem(os::String::format(rateFormat.c_str(), 1 << i), i);
        // Cleared before binding, so that the selection comes from the setting.
        rate->setSelectedIndex(-1);
        rate->bindSetting(new IntSettingBinding(settings.GpsDemoSpeed));
        ui::GridLayout::addChild(m_optionsGrid, rate, 0, 1);
        auto* startAt = new ComboSettingItem(nullptr, m_cache, gpsPageText(u"Start at"), false, nullptr, nullptr,
                                             nullptr, nullptr);
        // Eleven entries from 0% to 100%; here the stored value is the percentage itself, not the
        // position.
        for (int32_t percent = 0; percent <= 100; percent += 10)
            startAt->addItem(os::String::format(u"%d%%", percent), percent);
        startAt->setSelectedIndex(-1);
        startAt->bindSetting(new IntSettingBinding(settings.GpsDemoStart));
        ui::GridLayout::addChild(m_optionsGrid, startAt, 0, 2);
        auto* loop = new CheckSettingItem(nullptr, m_cache, gpsPageText(u"Loop"), 0, checkItemFont);
        loop->bind(new BoolSettingBinding(settings.GpsDemoLoop));
        ui::GridLayout::addChild(m_optionsGrid, framed(m_cache, os::String(), loop), 0, 3);
    }
    relayoutAll();
}

// Lays out from the topmost control, since a section that grows or vanishes moves its surroundings
// too. While the panel has no parent, as during the page's construction, that is the panel itself.
void GpsSettingsPanel::relayoutAll()
{
    ui::Control* top = this;
    while (top->parent())
        top = top->parent();
    top->layout();
}

void GpsSettingsPanel::handleEvent(ui::ControlEvent& event)
{
    // The base goes first, so that the notification inspected below is already recorded in the
    // event.
    ui::GridLayout::handleEvent(event);
    if (!event.handled)
        return;
    const ui::ControlNotification* last = event.lastNotification();
    if (!last)
        return;
    // The button lies outside the source grid, so rebuilding the section does not delete the
    // sender of this event.
    if (last->code == ui::ControlNotification::clicked && last->sender == m_autodetect) {
        runAutodetect();
        loadDetectedSources(m_settings.GpsDetectedSources.get());
        buildSourceSection();
    } else if (last->code == ui::TextEdit::tappedNotification && m_trackFile && last->sender == m_trackFile &&
               m_context.chooseTrackFile) {
        // The file types offered for a demo track.
        const std::vector<os::String> patterns = {os::String(u"*.gdb"), os::String(u"*.gpx"), os::String(u"*.mps"),
                                                  os::String(u"*.plt")};
        // The path goes in as the text shown and comes back as the choice; when the chooser
        // returns false the text stays.
        os::String path = m_trackFile->text();
        if (m_context.chooseTrackFile(patterns, path))
            m_trackFile->setText(path);
    }
}

GpsSettingsPage::GpsSettingsPage(const screens::PageContext& page, GpsPageContext context)
    : SettingsPage(u"GPS")
    , m_context(std::move(context))
{
    // The member is passed, not the parameter, which has been moved from. The bindings keep
    // references to it, so it has to live as long as the page.
    m_panel = new GpsSettingsPanel(nullptr, page, m_context);
    addRow(os::String(), m_panel);
}

void runGpsSettings(const screens::PageContext& context, GpsPageContext own)
{
    // The page lives on the stack for the length of the modal run and takes the context's
    // functions with it when it ends.
    GpsSettingsPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
