/*
 * Opens a skin package, binds its files to picture slots for one screen key and hands out streams
 * of their bytes. load() builds a candidate state apart from the current one: it lists the
 * entries, ranks the layout folders for the key, fills an image table through indexEntries() and
 * checks that the required files are there. Only then is the candidate swapped in. A bound file's
 * rank is its layout's position in the ranked list, so ranking must come before binding, and a
 * lower rank is better. Later lookups turn an id into a slot with resolveImage() and open it
 * through the archive.
 */
#include "skin/SkinPackage.h"

#include "os/io/InputStream.h"
#include "os/sys/ApplicationLink.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/LayoutOrder.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/package/LaneImageNaming.h"

#include <algorithm>
#include <utility>

namespace {

const os::Char* const requiredRootFiles[] = {
    u"kbrd_layouts_alpha.dat", u"kbrd_layouts_search.dat", u"kbrd_layouts_other.dat", u"font.ttf", u"fontbd.ttf",
};

// Slots a grown list may reach: a file number beyond its id range is no picture.
constexpr uint32_t poiNumberLimit = poiTypeImageCount;

bool isDigit(os::Char c)
{
    return c >= u'0' && c <= u'9';
}

bool startsWith(const os::String& text, const os::Char* prefix)
{
    return text.startsWith(os::String(prefix));
}

// A prefix followed by a digit.
bool startsWithNumber(const os::String& text, const os::Char* prefix, uint32_t prefixLength)
{
    // The length is tested first so that the character behind the prefix exists: "wp12" passes,
    // "wp" and "wpa" do not.
    return text.length() > prefixLength && isDigit(*text.charAt(prefixLength)) && startsWith(text, prefix);
}

// The three leading numbers of a layout folder name "%dx%dx%d".
bool parseLayoutName(const os::String& folder, int32_t& width, int32_t& height, int32_t& resolution)
{
    // "480x800x240" gives 480, 800 and 240. Text after the third number is ignored, which the
    // splash indexing relies on, since its folder names keep a trailing slash.
    int32_t values[3] = {};
    uint32_t at = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t digits = 0;
        int64_t number = 0;
        while (at < folder.length() && isDigit(*folder.charAt(at))) {
            number = number * 10 + (*folder.charAt(at) - u'0');
            // Checked after each digit, so the 64-bit number cannot overflow however long the
            // digit run is.
            if (number > 0x7FFFFFFF)
                return false;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return false;
        values[i] = int32_t(number);
        if (i < 2) {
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

// A slot of a list that grows to the index; false when the index is beyond the limit.
PackageEntry* grownSlot(os::Vector<PackageEntry>& list, int64_t index, uint32_t limit)
{
    if (index < 0 || index >= limit)
        return nullptr;
    if (list.size() <= uint32_t(index) && !list.resize(uint32_t(index) + 1))
        return nullptr;
    // The pointer holds only until the list grows again, so callers use it at once.
    return &list[uint32_t(index)];
}

// An empty slot has the highest possible rank, so a file from any ranked layout beats it. On equal
// ranks the file bound first stays. The slot's night variant is detached during the assignment,
// because assigning would delete it.
void takeWhenBetter(PackageEntry& slot, const PackageEntry& entry)
{
    if (entry.rank < slot.rank) {
        PackageEntry* night = slot.night;
        slot.night = nullptr;
        slot = entry;
        slot.setNight(nullptr);
        slot.night = night;
    }
}

// A day file bound to a slot with night variants: the slot takes it (keeping its night
// variant), and a night variant from a worse layout goes.
void takeDay(PackageEntry& slot, const PackageEntry& entry)
{
    // Detached first, since the assignment below would otherwise delete the variant that is to be
    // kept.
    PackageEntry* night = slot.night;
    slot.night = nullptr;
    slot = entry;
    slot.setNight(nullptr);
    slot.night = night;
    // With a day file of rank 0, a night variant of rank 2 is dropped and one of rank 0 stays, so
    // a picture's night form does not come from a worse layout than its day form.
    if (slot.night && slot.night->rank > entry.rank)
        slot.setNight(nullptr);
}

// A variant of a better rank is never replaced. On equal ranks keepEqualRank decides: true keeps
// the earlier file, false lets the later one win.
void takeNight(PackageEntry& slot, const PackageEntry& entry, bool keepEqualRank)
{
    if (slot.night && (slot.night->rank < entry.rank || (keepEqualRank && slot.night->rank == entry.rank)))
        return;
    slot.setNight(&entry);
}

// The numbers must be sorted ascending. In 3, 7, 12 the value 7 gives index 1, and 8 gives -1
// because it is not in the list.
int32_t lowerBoundOfNumbers(const os::Vector<int32_t>& numbers, int32_t value)
{
    const int32_t* found = std::lower_bound(numbers.begin(), numbers.end(), value);
    return found != numbers.end() && *found == value ? int32_t(found - numbers.begin()) : -1;
}

// Bound slots are reached by index, so their names are only memory to be given back, those of the
// night variants included.
void clearNames(os::Vector<PackageEntry>& list)
{
    for (PackageEntry& entry : list) {
        entry.name = os::String();
        if (entry.night)
            entry.night->name = os::String();
    }
}

bool byName(const PackageEntry& a, const PackageEntry& b)
{
    return a.name < b.name;
}

// What the indexing knows of the folder of the previous entry.
struct FolderCache {
    os::String folder;
    bool known = false;
    int32_t layout = -1;
    bool night = false;
};

}

// Types 4 and 11 have one slot per step of 5 in their value; other types ignore the value. Type 4
// with value 50 gives 11 + 10 = 21, and its night form 65. The result is not limited here, so the
// caller must check it against the slot count.
int32_t warningImageIndex(bool nightForm, int32_t type, int32_t value)
{
    int32_t base = nightForm ? 44 : 0;
    if (type == 4)
        return base + 11 + value / 5;
    if (type == 11)
        return base + 43 + value / 5;
    return base + type;
}

SkinPackage::SkinPackage(ImageCache* cache)
    : m_cache(cache)
{
    // The registry is put in name order before indexEntries() starts looking up file names in it.
    ImageNameRegistry::instance().sortByName();
    if (m_cache)
        m_cache->setPackage(this);
}

SkinPackage::~SkinPackage()
{
    // The cache holds a pointer back to this package, which must be withdrawn before the package
    // is gone.
    if (m_cache)
        m_cache->setPackage(nullptr);
}

// After this the picture getters give empty references, and neither loading nor the destructor
// touches the cache.
void SkinPackage::forgetImageCache()
{
    m_cache = nullptr;
}

void SkinPackage::waypointImage(ImageRef& out, int32_t index) const
{
    // Released before the first return, so the caller never keeps an older picture when there is
    // no cache.
    out.release();
    if (!m_cache)
        return;
    ImageKey key;
    ImageKey::initNamed(key, nullptr, uint32_t(int64_t(waypointImageBase) + index), 1);
    out = m_cache->get(key);
}

// The size comes from the picture obtained through the cache, not from the file's header. A
// picture without a canvas gives false with both sizes 0.
bool SkinPackage::pictureSize(PictureRange range, int32_t number, int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (number < 0)
        return false;
    ImageRef picture;
    if (range == pointPictures)
        poiImage(picture, -1, number, nullptr);
    else
        waypointImage(picture, number);
    os::Canvas* canvas = picture.canvas();
    if (!canvas)
        return false;
    width = canvas->width();
    height = canvas->height();
    return true;
}

// Draws a frame alone, a symbol alone, or a symbol over a frame; a negative number leaves that
// part out. The content rectangle is changed only when a frame is asked for and its box is found.
void SkinPackage::poiImage(ImageRef& out, int32_t frame, int32_t symbol, gfx::Rect* content) const
{
    out.release();
    if (!m_cache || (frame < 0 && symbol < 0))
        return;
    ImageKey frameKey;
    ImageSize composite;
    if (frame >= 0) {
        ImageKey::initNamed(frameKey, nullptr, uint32_t(int64_t(poiTypeImageBase) + frame), 1);
        ImageKey stretched;
        // This 1x1 key serves only to ask for the frame's box. The natural size found there
        // becomes the size of the picture that is requested further down.
        ImageKey::initStretched(stretched, ImageSize{1, 1}, frameKey, -1.0f, -1.0f);
        SkinBox box;
        if (m_cache->stretchedBox(box, stretched)) {
            composite = ImageSize{box.naturalWidth, box.naturalHeight};
            if (content)
                box.applyPadding(*content, 0);
        }
    }
    if (symbol >= 0) {
        ImageKey symbolKey;
        ImageKey::initNamed(symbolKey, nullptr, uint32_t(int64_t(poiTypeImageBase) + symbol), 1);
        if (frame < 0) {
            out = m_cache->get(symbolKey);
        } else {
            ImageKey overlay;
            ImageKey::initStretchedOverlay(overlay, composite, frameKey, symbolKey, -1.0f, -1.0f);
            out = m_cache->get(overlay);
        }
        return;
    }
    ImageKey stretched;
    ImageKey::initStretched(stretched, composite, frameKey, -1.0f, -1.0f);
    out = m_cache->get(stretched);
}

const os::Path& SkinPackage::path() const
{
    static const os::Path none;
    return m_state ? m_state->path : none;
}

bool SkinPackage::isSplashOnly() const
{
    // No loaded package counts as splash only, since nothing else could be shown.
    return !m_state || m_state->splashOnly;
}

// The image tables are copied, not shared, so indexing a candidate cannot alter the state in use,
// which must survive a failed load.
SkinPackage::State* SkinPackage::copyOf(const State& state)
{
    auto* copy = new State;
    copy->path = state.path;
    copy->entries = state.entries;
    copy->rootFiles = state.rootFiles;
    copy->layouts = state.layouts;
    if (state.images)
        copy->images.reset(new SkinImageTable(*state.images));
    if (state.spareImages)
        copy->spareImages.reset(new SkinImageTable(*state.spareImages));
    copy->poiNumbers = state.poiNumbers;
    copy->splashOnly = state.splashOnly;
    return copy;
}

// Marks the usable layouts and sorts the list best first. Since a layout's position serves as its
// rank, ranks stored before a new sort speak of the earlier order.
void SkinPackage::rankLayouts(os::Vector<SkinLayout>& layouts, const ScreenKey& key)
{
    LayoutOrder order(key);
    uint32_t misfits = 0;
    for (SkinLayout& layout : layouts) {
        layout.usable = true;
        misfits += order.fitsEitherWay(layout) ? 0 : 1;
    }
    // Two or more layouts that fit in neither orientation are all unusable; a lone one
    // stays as the last resort.
    if (misfits >= 2) {
        for (SkinLayout& layout : layouts)
            layout.usable = order.fitsEitherWay(layout);
    }
    // A stable insertion sort: safe whatever the comparison's consistency, and the lists
    // are short.
    for (uint32_t i = 1; i < layouts.size(); ++i) {
        for (uint32_t j = i; j > 0 && order.compare(layouts[j], layouts[j - 1]) < 0; --j)
            std::swap(layouts[j], layouts[j - 1]);
    }
}

// Binds the listed entries to slots in one pass, trying the file name rules in order; a file that
// a rule cannot place mostly falls through to the later ones. Splash mode considers only the
// splash pictures. Returns false when the full form lacks required root files. The layouts must be
// ranked beforehand, because the loop takes their positions as ranks.
bool SkinPackage::indexEntries(State& state, bool splashOnly) const
{
    SkinImageTable& table = *state.images;
    const ImageNameRegistry& registry = ImageNameRegistry::instance();
    const os::String splash(splashNamePrefix);
    const os::String night(u"/night");
    const os::String nightSlash(u"/night/");

    // The point numbers are gathered in a pass of their own, because a picture's slot is the
    // position of its number in the finished sorted list. With 5, 9 and 12 present, poi9 goes to
    // slot 1.
    if (!splashOnly) {
        state.poiNumbers.resize(0);
        for (const PackageEntry& entry : state.entries) {
            uint32_t slash = entry.name.rfind(u'/');
            if (slash == os::npos || slash + 1 == entry.name.length())
                continue;
            os::String fileName = entry.name.substr(slash + 1);
            int32_t number = 0;
            if (startsWithNumber(fileName, u"poi", 3) && fileName.scanf(u"poi%d", &number) == 1)
                state.poiNumbers.push_back(number);
        }
        // Sorting has to come first, as only neighbouring duplicates are removed. The same number
        // usually occurs once per layout folder.
        state.poiNumbers.sort();
        state.poiNumbers.removeAdjacentDuplicates();
        if (state.poiNumbers.size() > poiNumberLimit)
            state.poiNumbers.resize(poiNumberLimit);
        table.poiTypeImages.resize(state.poiNumbers.size());
    }

    FolderCache cache;
    for (const PackageEntry& original : state.entries) {
        const os::String& name = original.name;
        uint32_t cut;
        os::String fileName;
        if (splashOnly) {
            // The name is cut where the splash prefix last occurs, so the folder part keeps its
            // closing slash here, unlike in the other branch.
            cut = name.rfind(splash);
            if (cut == os::npos)
                continue;
            fileName = name.substr(cut);
        } else {
            cut = name.rfind(u'/');
            if (cut == os::npos || cut + 1 == name.length())
                continue;
            fileName = name.substr(cut + 1);
        }
        os::String folder = name.substr(0, cut);
        // Neighbouring entries often share a folder, so the parsed layout is reused until the
        // folder changes.
        if (!cache.known || folder != cache.folder) {
            cache.known = true;
            cache.folder = folder;
            cache.layout = -1;
            os::String layoutFolder = folder;
            cache.night = splashOnly ? folder.endsWith(nightSlash) : folder.endsWith(night);
            // Six characters are cut in both modes. "480x800x240/night" becomes "480x800x240"; in
            // splash mode "480x800x240/night/" becomes "480x800x240/", which still parses.
            if (cache.night)
                layoutFolder = folder.substr(0, folder.length() - 6);
            int32_t width = 0, height = 0, resolution = 0;
            if (parseLayoutName(layoutFolder, width, height, resolution)) {
                for (uint32_t i = 0; i < state.layouts.size(); ++i) {
                    const SkinLayout& known = state.layouts[i];
                    if (known.width == width && known.height == height && known.resolution == resolution)
                        cache.layout = int32_t(i);
                }
                // A layout not known before the ranking is added as unusable, so its files are
                // passed over below.
                if (cache.layout < 0) {
                    SkinLayout added;
                    added.width = width;
                    added.height = height;
                    added.resolution = resolution;
                    added.usable = false;
                    if (state.layouts.push_back(added))
                        cache.layout = int32_t(state.layouts.size() - 1);
                }
            }
        }
        if (cache.layout < 0 || !state.layouts[uint32_t(cache.layout)].usable)
            continue;
        const uint32_t rank = uint32_t(cache.layout);
        SkinLayout& layout = state.layouts[uint32_t(cache.layout)];
        // Work goes on with a copy that carries the rank; the listed entry stays as it was read,
        // so it can be indexed again for another ranking.
        PackageEntry entry = original;
        entry.rank = rank;
        entry.setNight(nullptr);

        if (splashOnly) {
            int32_t found = registry.findByName(fileName);
            if (found < 0)
                continue;
            PackageEntry& slot = table.namedImages[registry.at(uint32_t(found)).body.named.id];
            // Files from a worse layout than the day picture already bound are refused, night
            // forms included. Equal ranks go on, so that the day and night files of one layout
            // both find their slot.
            if (slot.rank < rank)
                continue;
            entry.name = os::String();
            if (cache.night)
                takeNight(slot, entry, false);
            else
                takeDay(slot, entry);
            continue;
        }

        int32_t n = 0, m = 0;
        // Each group has two neighbouring slots, normal and pressed: 15003 goes to slot 6 and its
        // "_p.png" form to slot 7.
        if (startsWith(fileName, u"poi_group-") && fileName.scanf(u"poi_group-%d", &n) == 1 && n >= 15000) {
            bool pressed = fileName.find(os::String(u"_p.png")) != os::npos;
            if (PackageEntry* slot = grownSlot(table.poiGroupImages, (int64_t(n) - 15000) * 2 + (pressed ? 1 : 0),
                                               poiGroupImageCount)) {
                takeWhenBetter(*slot, entry);
                continue;
            }
        }
        if (startsWithNumber(fileName, u"poi", 3) && fileName.scanf(u"poi%d", &n) == 1) {
            // The number can be missing here when the list was cut at its limit; the file then
            // goes on to the later rules.
            int32_t index = lowerBoundOfNumbers(state.poiNumbers, n);
            if (index >= 0) {
                PackageEntry& slot = table.poiTypeImages[uint32_t(index)];
                if (cache.night) {
                    takeNight(slot, entry, true);
                } else if (rank < slot.rank) {
                    // The rank must be strictly lower, so of several day files in one layout the
                    // first one listed stays.
                    takeDay(slot, entry);
                }
                continue;
            }
        }
        struct Numbered {
            const os::Char* prefix;
            const os::Char* format;
            uint32_t prefixLength;
            os::Vector<PackageEntry>* list;
            uint32_t limit;
        };
        const Numbered numbered[] = {
            {u"wp", u"wp%d", 2, &table.waypointImages, waypointSymbolCount},
            {u"event_", u"event_%d", 6, &table.roadEventImages, roadEventImageCount},
            {u"pmevent_", u"pmevent_%d", 8, &table.roadEventMenuImages, roadEventMenuImageCount},
        };
        bool bound = false;
        for (const Numbered& rule : numbered) {
            // Numbers start at 1 and slots at 0, so "wp1" goes to slot 0. The first matching
            // prefix ends the search, and a number beyond the rule's limit leaves the file unbound
            // for the rules below.
            if (startsWithNumber(fileName, rule.prefix, rule.prefixLength) && fileName.scanf(rule.format, &n) == 1 &&
                n >= 1) {
                if (PackageEntry* slot = grownSlot(*rule.list, int64_t(n) - 1, rule.limit)) {
                    takeWhenBetter(*slot, entry);
                    bound = true;
                }
                break;
            }
        }
        if (bound)
            continue;
        bool nightForm = startsWith(fileName, u"n_warn_");
        if (nightForm || startsWith(fileName, u"warn_")) {
            n = m = 0;
            uint32_t values = fileName.scanf(nightForm ? u"n_warn_%d_%d.png" : u"warn_%d_%d.png", &n, &m);
            // Types 4 and 11 need a second number and the others must have none: "warn_4_50.png"
            // yields two values and is taken, "warn_4.png" is not.
            bool twoNumbered = n == 4 || n == 11;
            // A negative second number would land in another type's slots.
            if ((values == 1 && !twoNumbered) || (values == 2 && twoNumbered && m >= 0)) {
                int32_t index = warningImageIndex(nightForm, n, m);
                if (index >= 0 && uint32_t(index) < SkinImageTable::warningSlots) {
                    takeWhenBetter(table.warningImages[uint32_t(index)], entry);
                    continue;
                }
            }
        }
        // Flags have no fixed slots: the list holds one entry per file name, and a repeated name
        // from another layout replaces it only with a better rank. Once the list is full, new
        // names are dropped but known ones can still improve.
        if (startsWith(fileName, u"flag_")) {
            PackageEntry* known = nullptr;
            for (PackageEntry& flag : table.flagImages) {
                if (flag.name == fileName)
                    known = &flag;
            }
            // The folder is removed from the stored name, because flagIndex() searches by the bare
            // file name.
            entry.name = fileName;
            if (known)
                takeWhenBetter(*known, entry);
            else if (table.flagImages.size() < flagImageCount)
                table.flagImages.push_back(entry);
            continue;
        }
        // Without a lane naming, or when it does not know the name, the file is tried against the
        // registered names at the end.
        if (startsWith(fileName, u"mb_lanes_") && !startsWith(fileName, u"mb_lanes_bg") && m_laneNaming) {
            uint32_t index = 0;
            if (m_laneNaming->laneImageIndex(fileName, index)) {
                if (PackageEntry* slot = grownSlot(table.laneImages, index, laneImageCount)) {
                    takeWhenBetter(*slot, entry);
                    continue;
                }
            }
        }
        // Country pictures are only collected, with their full names and ranks. Their slots depend
        // on the list of codes that assignCountryImages() receives later.
        if (startsWith(fileName, u"ct_")) {
            table.countryImageFiles.push_back(entry);
            continue;
        }
        // Styles and the pattern strip are kept in the layout itself, so that opening them can
        // walk down the ranking to the first layout that has one.
        if (fileName == u"day.skin") {
            layout.dayStyle = entry;
            continue;
        }
        if (fileName == u"night.skin") {
            layout.nightStyle = entry;
            continue;
        }
        if (fileName == u"brushes.png") {
            layout.patternStrip = entry;
            continue;
        }

        // One file name can be registered for several ids, found as the range from first up to but
        // not including end. The rank in the first slot decides for the whole group, and then each
        // slot receives its own copy.
        uint32_t first = 0, end = 0;
        if (!registry.findAllByName(fileName, first, end))
            continue;
        if (table.namedImages[registry.at(first).body.named.id].rank < rank)
            continue;
        entry.name = os::String();
        for (uint32_t i = first; i < end; ++i) {
            PackageEntry& slot = table.namedImages[registry.at(i).body.named.id];
            if (cache.night)
                takeNight(slot, entry, true);
            else
                takeDay(slot, entry);
        }
    }

    // Root files are found by binary search, here in the check below and later by findRootFile()
    // and openKeyboardLayout().
    std::sort(state.rootFiles.begin(), state.rootFiles.end(), byName);
    state.splashOnly = splashOnly;
    // A splash pass keeps the entries and their names, so that a full load of the same package can
    // index them without listing the archive again.
    if (splashOnly)
        return true;
    compactImages(state);
    return requiredRootFilesPresent(state);
}

// Gives back the memory that only indexing needed. load() lists the archive again if it later
// finds the entries empty.
void SkinPackage::compactImages(State& state)
{
    state.entries = os::Vector<PackageEntry>();
    SkinImageTable& table = *state.images;
    // The flags and the collected country files are left out because their names are still
    // searched after loading.
    os::Vector<PackageEntry>* lists[] = {
        &table.namedImages,    &table.warningImages,   &table.poiGroupImages,      &table.countryImages,
        &table.poiTypeImages,  &table.waypointImages,  &table.roadEventImages,     &table.roadEventMenuImages,
        &table.laneImages,
    };
    for (os::Vector<PackageEntry>* list : lists)
        clearNames(*list);
    for (SkinLayout& layout : state.layouts) {
        layout.dayStyle.name = os::String();
        layout.nightStyle.name = os::String();
        layout.patternStrip.name = os::String();
    }
    std::sort(table.flagImages.begin(), table.flagImages.end(), byName);
}

bool SkinPackage::requiredRootFilesPresent(const State& state)
{
    if (state.rootFiles.empty() || state.layouts.empty())
        return false;
    // Needs the root files in name order. An empty file counts as missing.
    for (const os::Char* name : requiredRootFiles) {
        os::String wanted(name);
        const PackageEntry* found = std::lower_bound(
            state.rootFiles.begin(), state.rootFiles.end(), wanted,
            [](const PackageEntry& entry, const os::String& key) { return entry.name < key; });
        if (found == state.rootFiles.end() || found->name != wanted || found->size == 0)
            return false;
    }
    return true;
}

bool SkinPackage::hasRequiredRootFiles() const
{
    return m_state && requiredRootFilesPresent(*m_state);
}

// Checks the registered pictures marked as required, in splash mode only those whose name contains
// the splash prefix. One that resolves to no slot with data makes the load fail.
bool SkinPackage::requiredPicturesPresent(const State& state, bool splashOnly)
{
    const ImageNameRegistry& registry = ImageNameRegistry::instance();
    const os::String splash(splashNamePrefix);
    for (uint32_t id = 0; id < namedImageCount; ++id) {
        const ImageKey& key = registry.key(NamedImage(id));
        if (key == noImageKey() || !key.body.named.required)
            continue;
        if (splashOnly && os::String(key.body.named.name).find(splash) == os::npos)
            continue;
        if (!resolveImage(state, int32_t(id)))
            return false;
    }
    return true;
}

PackageEntry* SkinPackage::resolveImage(const State& state, int32_t id)
{
    if (id < 0 || !state.images)
        return nullptr;
    SkinImageTable& table = *state.images;
    uint32_t value = uint32_t(id);
    struct Range {
        uint32_t base;
        os::Vector<PackageEntry>* list;
        bool hasNight;
    };
    // The ranges are tried in this order and the first base not above the id takes it, so higher
    // bases must stand before lower ones; the base of 0 at the end takes the rest. An index past
    // the end of its list gives null without trying another range.
    const Range ranges[] = {
        {laneImageBase, &table.laneImages, false},
        {flagImageBase, &table.flagImages, false},
        {countryImageBase, &table.countryImages, false},
        {roadEventMenuImageBase, &table.roadEventMenuImages, false},
        {roadEventImageBase, &table.roadEventImages, false},
        {waypointImageBase, &table.waypointImages, false},
        {poiTypeImageBase, &table.poiTypeImages, true},
        {poiGroupImageBase, &table.poiGroupImages, false},
        {warningImageBase, &table.warningImages, false},
        {0, &table.namedImages, true},
    };
    for (const Range& range : ranges) {
        if (value < range.base)
            continue;
        uint32_t index = value - range.base;
        if (index >= range.list->size())
            return nullptr;
        PackageEntry* entry = &(*range.list)[index];
        // Night variants are used only while the style's variant is 0 and only in the lists that
        // carry them. A slot without a variant then falls back to its day picture.
        if (range.hasNight && entry->night && SkinStyle::currentVariant() == 0)
            entry = entry->night;
        return entry->size > 0 ? entry : nullptr;
    }
    return nullptr;
}

// Needs both tables to be present, the spare one bound for this key. Nothing is indexed again; the
// layouts are ranked anew because styles are searched in that order, and the cache is cleared
// because ids now lead to other files.
int32_t SkinPackage::exchangeTables(const ScreenKey& key)
{
    std::swap(m_state->images, m_state->spareImages);
    rankLayouts(m_state->layouts, key);
    if (m_cache)
        m_cache->clear();
    return SkinStyle::load(*this) ? loaded : loadFailed;
}

void SkinPackage::switchedArchive()
{
    if (m_keyboardReset)
        m_keyboardReset();
}

// Does the least work that serves the request: nothing if the full package is already loaded for
// the key, an exchange if the spare table fits, otherwise a new candidate state. Until the swap, a
// failing step leaves the current state and archive in use.
int32_t SkinPackage::load(const os::Path& path, const ScreenKey& key, bool splashOnly)
{
    if (!path.isValid() || path.text().isEmpty())
        return loadFailed;
    State* current = m_state.get();
    bool samePath = current && m_archive && path == current->path;
    // A state loaded for the splash alone does not count as loaded, so a full request goes on and
    // completes it.
    if (samePath && current->images && current->images->key == key && !current->splashOnly)
        return alreadyLoaded;
    if (samePath && current->images && current->images->key != key && current->spareImages &&
        current->spareImages->key == key)
        return exchangeTables(key);

    os::OwnedPtr<SkinArchive> newArchive;
    os::OwnedPtr<State> candidate;
    if (!samePath) {
        newArchive.reset(new SkinArchive);
        candidate.reset(new State);
        if (!newArchive->open(path, candidate->entries))
            return loadFailed;
        candidate->path = path;
        // Names without a slash are root files; the others only tell which layout folders exist. A
        // name ending in a slash is a folder entry and has no data to bind.
        for (const PackageEntry& entry : candidate->entries) {
            const os::String& name = entry.name;
            uint32_t slash = name.rfind(u'/');
            if (slash == os::npos) {
                candidate->rootFiles.push_back(entry);
                continue;
            }
            // Layouts are found here so that every folder is known before the ranking.
            if (slash + 1 == name.length())
                continue;
            os::String folder = name.substr(0, slash);
            // A night subfolder belongs to the layout above it, so "480x800x240/night" and
            // "480x800x240" add one layout between them.
            if (folder.endsWith(os::String(u"/night")))
                folder = folder.substr(0, folder.length() - 6);
            int32_t width = 0, height = 0, resolution = 0;
            if (!parseLayoutName(folder, width, height, resolution))
                continue;
            bool known = false;
            for (const SkinLayout& layout : candidate->layouts)
                known = known || (layout.width == width && layout.height == height && layout.resolution == resolution);
            if (!known) {
                SkinLayout added;
                added.width = width;
                added.height = height;
                added.resolution = resolution;
                candidate->layouts.push_back(added);
            }
        }
        candidate->images.reset(SkinImageTable::makeEmpty());
    } else {
        candidate.reset(copyOf(*current));
        // The table of the former key becomes the spare one, replacing an older spare. When a
        // screen is turned and then turned back, the second change can use exchangeTables().
        if (candidate->images->key != key) {
            candidate->spareImages.reset(candidate->images.release());
            candidate->images.reset(SkinImageTable::makeEmpty());
        }
        // After a full load the entries were given up, so they are read again; after a splash load
        // they are still there.
        if (candidate->entries.empty() && !m_archive->list(candidate->entries))
            return loadFailed;
    }
    candidate->images->key = key;
    // The order of these steps matters: ranking settles which layouts are usable and what their
    // ranks are, indexing stores those ranks, and the picture check looks at the filled slots.
    rankLayouts(candidate->layouts, key);
    if (!indexEntries(*candidate, splashOnly) || !requiredPicturesPresent(*candidate, splashOnly))
        return loadFailed;

    // The style reads through the new state; a failure puts the previous one back.
    const bool switching = !samePath;
    // After the swap, candidate holds the previous state, which is freed on return or swapped back
    // if the style fails. The archive changes along with it only for another path, so entries and
    // archive always belong together.
    std::swap(m_state, candidate);
    if (switching)
        std::swap(m_archive, newArchive);
    if (!splashOnly && !SkinStyle::load(*this)) {
        std::swap(m_state, candidate);
        if (switching)
            std::swap(m_archive, newArchive);
        return loadFailed;
    }
    // The keyboard hook runs only once loading can no longer fail, so a load that was undone does
    // not reset anything.
    if (switching)
        switchedArchive();
    // A splash load shows no new skin yet, so the cached pictures stay and no redraw is asked for.
    if (!splashOnly) {
        if (m_cache)
            m_cache->clear();
        os::requestRedraw(false);
    }
    return loaded;
}

const PackageEntry* SkinPackage::findRootFile(const os::String& name) const
{
    if (!m_state || name.isEmpty())
        return nullptr;
    // Stored names are lower-cased, so the search ignores ASCII case. The returned pointer leads
    // into the current state and ends with it.
    os::String wanted = name;
    wanted.toLower();
    const os::Vector<PackageEntry>& files = m_state->rootFiles;
    const PackageEntry* found =
        std::lower_bound(files.begin(), files.end(), wanted,
                         [](const PackageEntry& entry, const os::String& key) { return entry.name < key; });
    return found != files.end() && found->name == wanted ? found : nullptr;
}

// A size of 0 stands for an unbound slot as well as an empty file; both give null. The entry is
// not const because the archive stores the data offset in it, which spares reading the local
// header next time.
os::InputStream* SkinPackage::openEntry(PackageEntry& entry) const
{
    if (!m_archive || entry.size == 0)
        return nullptr;
    return m_archive->openEntry(entry);
}

os::InputStream* SkinPackage::openFile(const os::String& name) const
{
    const PackageEntry* entry = findRootFile(name);
    if (!entry)
        return nullptr;
    // The found entry is const, so a copy is opened. The offset worked out for it is lost with the
    // copy.
    PackageEntry copy = *entry;
    return openEntry(copy);
}

// The index counts the files with this prefix in name order, starting at 0. Kind and prefix are
// compared in lower case.
os::InputStream* SkinPackage::openKeyboardLayout(const os::String& kind, uint32_t index) const
{
    if (!m_state)
        return nullptr;
    os::String prefix = os::String::concat(os::String(u"kbrd_layouts_"), kind);
    prefix.toLower();
    const os::Vector<PackageEntry>& files = m_state->rootFiles;
    const PackageEntry* first =
        std::lower_bound(files.begin(), files.end(), prefix,
                         [](const PackageEntry& entry, const os::String& key) { return entry.name < key; });
    // Keeps the index inside the list; the prefix test below then refuses a file that lies beyond
    // the group.
    if (uint32_t(files.end() - first) <= index)
        return nullptr;
    PackageEntry entry = first[index];
    return entry.name.startsWith(prefix) ? openEntry(entry) : nullptr;
}

os::InputStream* SkinPackage::openStyle(bool day) const
{
    if (!m_state)
        return nullptr;
    // A layout that fits ranks before one that does not, so unusable layouts stand last and the
    // first of them ends the search. A better layout without a style is passed over in favour of
    // the next one.
    for (SkinLayout& layout : m_state->layouts) {
        if (!layout.usable)
            break;
        PackageEntry& style = day ? layout.dayStyle : layout.nightStyle;
        if (style.size > 0)
            return openEntry(style);
    }
    return nullptr;
}

os::InputStream* SkinPackage::openPatternStrip(uint32_t variant) const
{
    // Only variant 0 has a pattern strip; other variants give null.
    if (!m_state || variant != 0)
        return nullptr;
    for (SkinLayout& layout : m_state->layouts) {
        if (!layout.usable)
            break;
        if (layout.patternStrip.size > 0)
            return openEntry(layout.patternStrip);
    }
    return nullptr;
}

os::InputStream* SkinPackage::openImage(int32_t id) const
{
    if (!m_state || uint32_t(id) == noImageKey().body.named.id)
        return nullptr;
    PackageEntry* entry = resolveImage(*m_state, id);
    return entry ? openEntry(*entry) : nullptr;
}

bool SkinPackage::hasImage(int32_t id) const
{
    // Looks at the slot and its size without opening the file, so true does not promise that a
    // stream can be had.
    return m_state && uint32_t(id) != noImageKey().body.named.id && resolveImage(*m_state, id);
}

// Country code "us" is searched as "flag_us.png" in the list that compactImages() sorted. The
// result is a position in that list, to be added to the flag base for an image id, and it holds
// only for the current table.
int32_t SkinPackage::flagIndex(const os::String& countryCode) const
{
    if (!m_state || !m_state->images)
        return -1;
    os::String wanted = os::String::concat(os::String::concat(os::String(u"flag_"), countryCode), os::String(u".png"));
    wanted.toLower();
    const os::Vector<PackageEntry>& flags = m_state->images->flagImages;
    const PackageEntry* found =
        std::lower_bound(flags.begin(), flags.end(), wanted,
                         [](const PackageEntry& entry, const os::String& key) { return entry.name < key; });
    return found != flags.end() && found->name == wanted ? int32_t(found - flags.begin()) : -1;
}

void SkinPackage::assignCountryImages(const os::String* codes, uint32_t count)
{
    if (!m_state || !m_state->images)
        return;
    SkinImageTable& table = *m_state->images;
    // The slots are rebuilt from nothing, so pictures of codes from an earlier call do not linger.
    // The collected files stay, and the call can be repeated with other codes.
    table.countryImages = os::Vector<PackageEntry>();
    table.countryImages.resize(SkinImageTable::countrySlots);
    for (const PackageEntry& file : table.countryImageFiles) {
        uint32_t slash = file.name.find(u'/');
        os::String name = slash == os::npos ? file.name : file.name.substr(slash + 1);
        // "ct_us_3.png" has its last underscore at 5, which gives the code "us" and picture 3. A
        // name with no underscore after its prefix, such as "ct_us.png", is left out.
        uint32_t underscore = name.rfind(u'_');
        if (underscore == os::npos || underscore < 3)
            continue;
        os::String code = name.substr(3, underscore - 3);
        int32_t picture = 0;
        // A last part that does not begin with a number stands for picture 0.
        if (name.substr(underscore + 1).scanf(u"%d.png", &picture) != 1)
            picture = 0;
        for (uint32_t k = 0; k < count; ++k) {
            // The comparison is exact and file names are lower-cased, so codes must be given in
            // lower case to match.
            if (codes[k] != code)
                continue;
            // Each code has 9 slots, so picture 3 of the code at index 2 goes to 2 * 9 + 3 = 21.
            // The 135 slots serve 15 codes; what falls outside is dropped. When several layouts
            // offer the same picture, the best rank keeps the slot.
            int64_t slot = int64_t(k) * 9 + picture;
            if (slot < 0 || slot >= SkinImageTable::countrySlots)
                continue;
            takeWhenBetter(table.countryImages[uint32_t(slot)], file);
        }
    }
}

// A number's position here is also its slot among the point pictures, so callers turn a number
// into an image id through its index.
const os::Vector<int32_t>& SkinPackage::poiNumbers() const
{
    static const os::Vector<int32_t> none;
    return m_state ? m_state->poiNumbers : none;
}

// The best layout stands first, so only that one is looked at. The key receives the layout's own
// size and resolution, which may differ from the screen's, and is left unchanged on false.
bool SkinPackage::currentLayout(ScreenKey& key) const
{
    if (!m_state || m_state->layouts.empty() || !m_state->layouts[0].usable)
        return false;
    const SkinLayout& layout = m_state->layouts[0];
    key = ScreenKey{layout.width, layout.height, layout.resolution};
    return true;
}
