#include "skin/SkinPackage.h"

#include "os/sys/ApplicationLink.h"
#include "os/io/InputStream.h"
#include "skin/SkinStyle.h"
#include "skin/ImageCache.h"

#include <algorithm>

namespace {

const os::Char* const requiredRootFiles[] = {
    u"kbrd_layouts_alpha.dat", u"kbrd_layouts_search.dat", u"kbrd_layouts_other.dat", u"font.ttf", u"fontbd.ttf",
};

// The three leading numbers of a layout folder name "%dx%dx%d".
bool parseLayoutName(const os::String& folder, int32_t& width, int32_t& height, int32_t& resolution)
{
    int32_t values[3] = {};
    uint32_t at = 0;
    for (int32_t& value : values) {
        uint32_t digits = 0;
        int64_t number = 0;
        while (at < folder.length() && *folder.charAt(at) >= u'0' && *folder.charAt(at) <= u'9') {
            number = number * 10 + (*folder.charAt(at) - u'0');
            if (number > 0x7FFFFFFF)
                return false;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return false;
        value = int32_t(number);
        if (&value != &values[2]) {
            if (at >= folder.length() || *folder.charAt(at) != u'x')
                return false;
            ++at;
        }
    }
    width = values[0];
    height = values[1];
    resolution = values[2];
    return width > 0 && height > 0;
}

bool startsWith(const os::String& text, const os::String& prefix)
{
    return text.length() >= prefix.length() && os::String::compareN(text.c_str(), prefix.c_str(), prefix.length()) == 0;
}

// How well a layout suits the screen: the exact size first, then the same orientation.
int32_t layoutScore(const SkinLayout& layout, const ScreenKey& key)
{
    if (layout.width == key.width && layout.height == key.height)
        return layout.resolution == key.resolution ? 0 : 1;
    bool portrait = key.height >= key.width;
    return (layout.height >= layout.width) == portrait ? 2 : 3;
}

}

SkinPackage::SkinPackage(ImageCache* cache)
    : m_cache(cache)
{
}

SkinPackage::~SkinPackage()
{
    delete m_state;
    delete m_archive;
}

void SkinPackage::index(const SkinArchive& archive, State& state)
{
    for (const SkinArchive::Entry& entry : archive.entries()) {
        const os::String& name = entry.name;
        uint32_t slash = name.rfind(u'/');
        if (slash == os::npos) {
            state.rootFiles.push_back(entry);
            continue;
        }
        if (slash + 1 == name.length())
            continue;
        os::String folder = name.substr(0, slash);
        os::String fileName = name.substr(slash + 1);
        bool night = false;
        if (folder.endsWith(os::String(u"/night"))) {
            folder = folder.substr(0, folder.length() - 6);
            night = true;
        }
        int32_t width = 0, height = 0, resolution = 0;
        if (!parseLayoutName(folder, width, height, resolution))
            continue;
        SkinLayout* layout = nullptr;
        for (SkinLayout& known : state.layouts) {
            if (known.width == width && known.height == height && known.resolution == resolution)
                layout = &known;
        }
        if (!layout) {
            SkinLayout added;
            added.width = width;
            added.height = height;
            added.resolution = resolution;
            if (!state.layouts.push_back(added))
                continue;
            layout = &state.layouts[state.layouts.size() - 1];
        }
        // The day folder's style and strip count; a night folder only adds pictures.
        if (night)
            continue;
        if (fileName == u"day.skin")
            layout->dayStyle = entry;
        else if (fileName == u"night.skin")
            layout->nightStyle = entry;
        else if (fileName == u"brushes.png")
            layout->patternStrip = entry;
    }
    std::sort(state.rootFiles.begin(), state.rootFiles.end(),
              [](const SkinArchive::Entry& a, const SkinArchive::Entry& b) { return a.name < b.name; });
}

void SkinPackage::rank(State& state, const ScreenKey& key)
{
    state.key = key;
    std::stable_sort(state.layouts.begin(), state.layouts.end(), [&key](const SkinLayout& a, const SkinLayout& b) {
        return layoutScore(a, key) < layoutScore(b, key);
    });
    for (SkinLayout& layout : state.layouts)
        layout.usable = true;
}

bool SkinPackage::hasRequiredRootFiles(const State& state)
{
    if (state.rootFiles.empty() || state.layouts.empty())
        return false;
    for (const os::Char* name : requiredRootFiles) {
        os::String wanted(name);
        bool found = false;
        for (const SkinArchive::Entry& entry : state.rootFiles)
            found = found || (entry.name == wanted && entry.size > 0);
        if (!found)
            return false;
    }
    return true;
}

int32_t SkinPackage::load(const os::Path& path, const ScreenKey& key, bool splashOnly)
{
    if (!path.isValid())
        return loadFailed;
    bool samePackage = m_archive && path == m_path;
    if (samePackage && m_state && m_state->key == key && !m_splashOnly)
        return alreadyLoaded;

    SkinArchive* archive = m_archive;
    if (!samePackage) {
        archive = new SkinArchive;
        if (!archive->open(path)) {
            delete archive;
            return loadFailed;
        }
    }
    auto* state = new State;
    index(*archive, *state);
    rank(*state, key);
    bool ok = splashOnly || hasRequiredRootFiles(*state);

    SkinArchive* previousArchive = m_archive;
    State* previousState = m_state;
    m_archive = archive;
    m_state = state;
    // The style reads through the new package; a failure puts the old one back.
    if (ok && !splashOnly)
        ok = SkinStyle::load(*this);
    if (!ok) {
        m_archive = previousArchive;
        m_state = previousState;
        delete state;
        if (archive != previousArchive)
            delete archive;
        return loadFailed;
    }
    delete previousState;
    if (archive != previousArchive)
        delete previousArchive;
    m_path = path;
    m_splashOnly = splashOnly;
    if (!splashOnly) {
        if (m_cache)
            m_cache->clear();
        os::requestRedraw(false);
    }
    return loaded;
}

const SkinArchive::Entry* SkinPackage::findRootFile(const os::String& name) const
{
    if (!m_state || name.isEmpty())
        return nullptr;
    os::String wanted = name.lowered();
    const os::Vector<SkinArchive::Entry>& files = m_state->rootFiles;
    const SkinArchive::Entry* found = std::lower_bound(
        files.begin(), files.end(), wanted, [](const SkinArchive::Entry& entry, const os::String& key) {
            return entry.name < key;
        });
    return found != files.end() && found->name == wanted ? found : nullptr;
}

os::InputStream* SkinPackage::openEntry(const SkinArchive::Entry& entry) const
{
    if (!m_archive || entry.size == 0)
        return nullptr;
    return m_archive->openEntry(entry);
}

os::InputStream* SkinPackage::openFile(const os::String& name) const
{
    const SkinArchive::Entry* entry = findRootFile(name);
    return entry ? openEntry(*entry) : nullptr;
}

os::InputStream* SkinPackage::openKeyboardLayout(const os::String& kind, uint32_t index) const
{
    if (!m_state)
        return nullptr;
    os::String prefix = os::String::concat(os::String(u"kbrd_layouts_"), kind).lowered();
    const os::Vector<SkinArchive::Entry>& files = m_state->rootFiles;
    const SkinArchive::Entry* first = std::lower_bound(
        files.begin(), files.end(), prefix, [](const SkinArchive::Entry& entry, const os::String& key) {
            return entry.name < key;
        });
    if (uint32_t(files.end() - first) <= index)
        return nullptr;
    const SkinArchive::Entry& entry = first[index];
    return startsWith(entry.name, prefix) ? openEntry(entry) : nullptr;
}

os::InputStream* SkinPackage::openStyle(bool day) const
{
    if (!m_state)
        return nullptr;
    for (const SkinLayout& layout : m_state->layouts) {
        if (!layout.usable)
            break;
        const SkinArchive::Entry& style = day ? layout.dayStyle : layout.nightStyle;
        if (style.size > 0)
            return openEntry(style);
    }
    return nullptr;
}

os::InputStream* SkinPackage::openPatternStrip(uint32_t variant) const
{
    if (!m_state || variant != 0)
        return nullptr;
    for (const SkinLayout& layout : m_state->layouts) {
        if (!layout.usable)
            break;
        if (layout.patternStrip.size > 0)
            return openEntry(layout.patternStrip);
    }
    return nullptr;
}

bool SkinPackage::currentLayout(ScreenKey& key) const
{
    if (!m_state || m_state->layouts.empty() || !m_state->layouts[0].usable)
        return false;
    const SkinLayout& layout = m_state->layouts[0];
    key = ScreenKey{layout.width, layout.height, layout.resolution};
    return true;
}
