/*
 * Turns the result of a map scan into a message for the user. The conflict pairs are walked once:
 * those whose conflicting map is to be deleted go to one list, and the others are gathered into
 * one line per conflicting map. The sections are joined at the end, leaving out an empty one.
 */
#include "map/atlas/indexer/MapConflictReport.h"

#include "os/text/Translator.h"

namespace {

os::String translated(const char16_t* text)
{
    return os::Translator::instance().translate(text, u"");
}

os::String shownName(const MapConflicts& scan, uint32_t entry, uint16_t language)
{
    // An index outside the entries gives an empty name instead of a failed access.
    if (entry >= scan.entries.size())
        return {};
    const LocalizedText& name = scan.entries[entry].name;
    if (const os::String* text = name.find(language))
        return *text;
    return name.texts().empty() ? os::String() : name.texts()[0].text;
}

bool listsEntry(const os::Vector<uint32_t>& list, uint32_t entry)
{
    for (uint32_t item : list)
        if (item == entry)
            return true;
    return false;
}

bool sameGroup(const MapConflicts& scan, uint32_t a, uint32_t b)
{
    // Without both entries to compare, two indexes match only when they are the same.
    if (a >= scan.entries.size() || b >= scan.entries.size())
        return a == b;
    const MapScanEntry& x = scan.entries[a];
    const MapScanEntry& y = scan.entries[b];
    return x.keyText == y.keyText && x.group0 == y.group0 && x.group1 == y.group1;
}

}

bool reportMapConflicts(const MapConflicts& scan, uint16_t language, os::String& text, os::String& conflictingNames)
{
    if (scan.pairs.empty())
        return false;
    const os::String separator = translated(u", ");
    os::String report = translated(u"The following maps were loaded: ");
    for (uint32_t i = 0; i < scan.loaded.size(); ++i) {
        if (i > 0)
            report.append(separator);
        report.append(shownName(scan, scan.loaded[i], language));
    }
    report.append(u'\n');

    os::String conflicts, deleted;
    for (uint32_t i = 0; i < scan.pairs.size();) {
        const MapConflicts::Pair& pair = scan.pairs[i];
        // Maps to be deleted are listed by name, one line per pair, without saying what they
        // conflict with.
        if (listsEntry(scan.toDelete, pair.conflicting)) {
            deleted.append(shownName(scan, pair.conflicting, language)).append(u'\n');
            ++i;
            continue;
        }
        const os::String conflictingName = shownName(scan, pair.conflicting, language);
        // The names are appended to whatever the caller passed in, with a separator that is not
        // translated.
        if (!conflictingNames.isEmpty())
            conflictingNames.append(os::String(u", "));
        conflictingNames.append(conflictingName);
        conflicts.append(conflictingName).append(translated(u" conflicted with "));
        conflicts.append(shownName(scan, pair.entry, language));
        uint32_t next = i + 1;
        // Relies on the pairs of one conflicting map being adjacent. The pairs {A, X}, {B, X}, {C,
        // Y} give "X conflicted with A, B" and then "Y conflicted with C". Entries with equal key
        // text and group words count as one map, shown under the first one's name.
        while (next < scan.pairs.size() && sameGroup(scan, scan.pairs[next].conflicting, pair.conflicting)) {
            conflicts.append(separator).append(shownName(scan, scan.pairs[next].entry, language));
            ++next;
        }
        conflicts.append(u'\n');
        // Jumps past the pairs just gathered; next is at least i + 1, so the loop moves on.
        i = next;
    }
    if (conflicts.isEmpty() && deleted.isEmpty())
        return false;
    if (!conflicts.isEmpty())
        report.append(translated(u"Map conflicts was detected: ")).append(conflicts);
    if (!deleted.isEmpty())
        report.append(translated(u"Following maps will be deleted: ")).append(deleted);
    text.append(report);
    return true;
}
