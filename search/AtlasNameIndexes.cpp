/*
 * Merges the counting builder into a scratch file just to learn its count, then merges the name
 * builder into the real output under that limit.
 */
#include "search/AtlasNameIndexes.h"

#include "os/io/DataWriter.h"
#include "os/io/TempFile.h"
#include "search/IndexBuilder.h"

AtlasNameIndexes writeAtlasNameIndexes(IndexBuilder& counting, IndexBuilder& names, const os::Path& folder,
    os::OutputStream& out)
{
    AtlasNameIndexes result;
    counting.setScratchFolder(folder);
    names.setScratchFolder(folder);
    const uint32_t previous = IndexMerger::setMergeLimit(IndexMerger::noLimit);
    {
        os::TempFile scratch(folder, u"aindex.tmp");
        IndexMerger::merge(counting, 5, scratch.writer(true).stream());
        const uint32_t counted = counting.lastMergeCount();
        // A count of zero puts the earlier limit back in place of noLimit for the names merge.
        IndexMerger::setMergeLimit(counted != 0 ? counted : previous);
    }
    PatternIndexBuilder patterns(folder);
    names.setPatternIndex(&patterns);
    result.nameIndex = IndexMerger::merge(names, 5, out);
    // Detached because patterns is a local and names outlives this call.
    names.setPatternIndex(nullptr);
    IndexMerger::setMergeLimit(previous);
    result.patternIndex = patterns.write(out);
    result.errorCode = names.errorCode();
    return result;
}
