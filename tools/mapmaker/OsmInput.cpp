/*
 * Reads OSM elements through libosmium into the data model, from a file or from memory. Both entry
 * points end in readFrom, which pulls one buffer after another and has the Collector copy the
 * elements out of it. Input that cannot be read or holds no elements throws OsmInputError, while a
 * single bad node, a repeated id or a bad tag is left out with a warning in the report. The report
 * also gathers the newest timestamp.
 */
#include "OsmInput.h"

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/util/progress_bar.hpp>
#include <osmium/visitor.hpp>

#include <sys/stat.h>

#include <cstring>
#include <set>

namespace mapmaker {

namespace {

// Copies the elements into the data model, telling what it leaves out.
class Collector : public osmium::handler::Handler {
public:
    Collector(mapwriter::OsmData& data, OsmReport& report) : m_data(data), m_report(report) {}

    void node(const osmium::Node& node)
    {
        // Set before any check, because the warnings below and the fault message in readFrom both
        // name the element through it.
        m_last = "node " + std::to_string(node.id());
        // Stamped before the checks, so an element that is then left out still counts towards the
        // newest date.
        stamp(node);
        const osmium::Location at = node.location();
        if (!at.valid()) {
            warn(m_last + ": no position, or one outside -180..180, -90..90; left out");
            return;
        }
        // A node without a valid position has returned by now and has not claimed its id, so a
        // later node with the same id and a good position is still taken.
        auto [it, fresh] = m_data.nodes.try_emplace(node.id());
        if (!fresh) {
            warn(m_last + ": the id comes twice; the first is kept");
            return;
        }
        it->second.lat = at.lat();
        it->second.lon = at.lon();
        copyTags(node.tags(), it->second.tags);
    }

    void way(const osmium::Way& way)
    {
        m_last = "way " + std::to_string(way.id());
        stamp(way);
        if (!m_ways.insert(way.id()).second) {
            warn(m_last + ": the id comes twice; the first is kept");
            return;
        }
        mapwriter::OsmWay& out = m_data.ways.emplace_back();
        out.id = way.id();
        // The references are copied in order without looking them up, so a way may name nodes that
        // are not in the data.
        for (const osmium::NodeRef& ref : way.nodes())
            out.refs.push_back(ref.ref());
        copyTags(way.tags(), out.tags);
    }

    void relation(const osmium::Relation& relation)
    {
        m_last = "relation " + std::to_string(relation.id());
        stamp(relation);
        if (!m_relations.insert(relation.id()).second) {
            warn(m_last + ": the id comes twice; the first is kept");
            return;
        }
        mapwriter::OsmRelation& out = m_data.relations.emplace_back();
        out.id = relation.id();
        for (const osmium::RelationMember& member : relation.members()) {
            const osmium::item_type type = member.type();
            const char kind = type == osmium::item_type::node ? 'n'
                : type == osmium::item_type::way              ? 'w'
                : type == osmium::item_type::relation         ? 'r'
                                                              : 0;
            // Member types other than node, way and relation are dropped without a warning.
            if (kind == 0)
                continue;
            // A role that is not UTF-8 becomes empty, but the member itself stays in its place.
            const char* role = member.role();
            out.members.push_back({kind, member.ref(), isUtf8(role, std::strlen(role)) ? role : ""});
        }
        copyTags(relation.tags(), out.tags);
    }

    // The element read last, for the messages of faults the library reports.
    const std::string& last() const { return m_last; }

private:
    void warn(std::string text) { m_report.warnings.push_back(std::move(text)); }

    void stamp(const osmium::OSMObject& object)
    {
        // An element without a timestamp gives 0 here and so cannot raise the newest date.
        const int64_t seconds = int64_t(object.timestamp().seconds_since_epoch());
        if (seconds > m_report.newest)
            m_report.newest = seconds;
    }

    void copyTags(const osmium::TagList& tags, mapwriter::OsmTags& out)
    {
        for (const osmium::Tag& tag : tags) {
            const char* key = tag.key();
            const char* value = tag.value();
            if (!isUtf8(key, std::strlen(key)) || !isUtf8(value, std::strlen(value))) {
                // A key that is itself malformed is shown as "?", which keeps the bad bytes out of
                // the warning.
                warn(m_last + ": the tag \"" + (isUtf8(key, std::strlen(key)) ? std::string(key) : "?") +
                    "\" is not UTF-8; left out");
                continue;
            }
            out.emplace(key, value);
        }
    }

    mapwriter::OsmData& m_data;
    OsmReport& m_report;
    // Ways and relations are stored in plain lists that cannot tell a repeated id, so the ids seen
    // are kept here. Nodes need no such set, as their map is keyed by id.
    std::set<int64_t> m_ways;
    std::set<int64_t> m_relations;
    std::string m_last = "the file's start";
};

// The size serves the progress bar alone; reading goes on until the reader has no more buffers.
mapwriter::OsmData readFrom(const osmium::io::File& file, const std::string& label, OsmReport& report,
    bool progress, size_t size)
{
    mapwriter::OsmData data;
    // Declared outside the try block so that the handler can still ask it for the last element.
    Collector collector(data, report);
    try {
        osmium::io::Reader reader(file);
        osmium::ProgressBar bar(size, progress);
        while (osmium::memory::Buffer buffer = reader.read()) {
            osmium::apply(buffer, collector);
            bar.update(reader.offset());
        }
        bar.done();
        // Closed explicitly inside the try block, so that a fault raised on closing is reported
        // like one raised while reading.
        reader.close();
    } catch (const std::exception& fault) {
        // The library's faults (XML that does not parse, a cut PBF block, a text longer than
        // it holds) come without the element: name the last one read.
        throw OsmInputError(label + ": " + fault.what() + " (after " + collector.last() + ")");
    }
    // Judged by what was kept: a file holding nothing but nodes without positions ends here too.
    if (data.nodes.empty() && data.ways.empty() && data.relations.empty())
        throw OsmInputError(label + ": no OSM elements");
    return data;
}

}

// Strict check that walks the text one character at a time; an empty text passes.
bool isUtf8(const char* text, size_t length)
{
    for (size_t i = 0; i < length;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and 0 marks a byte that cannot lead. C0 and C1
        // could only start overlong forms, F5 and above would pass 10FFFF, and 80 to BF are
        // continuation bytes.
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        // Checking the length first keeps the loop below from reading past the end when a sequence
        // is cut short.
        if (n == 0 || i + n > length)
            return false;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 31u : n == 3 ? c & 15u : c & 7u;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 82 and ends as
            // 20AC.
            cp = cp << 6 | (d & 0x3Fu);
        }
        // Smallest code point that needs n bytes, indexed by n. E0 80 80 decodes to 0, below 800,
        // and is refused as overlong; ED A0 80 decodes to D800 and is refused as a surrogate.
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            return false;
        i += n;
    }
    return true;
}

mapwriter::OsmData readOsmFile(const std::string& path, OsmReport& report, bool progress)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw OsmInputError(path + ": cannot be read (" + std::strerror(errno) + ")");
    if (info.st_size == 0)
        throw OsmInputError(path + ": the file is empty");
    // The format is worked out from the file name, and check() throws when none can be told from
    // it.
    osmium::io::File file;
    try {
        file = osmium::io::File(path);
        file.check();
    } catch (const std::exception& fault) {
        throw OsmInputError(path + ": " + fault.what());
    }
    return readFrom(file, path, report, progress, size_t(info.st_size));
}

// The bytes are not copied here, so they must stay valid until the call returns; by then
// everything kept has been copied into the result.
mapwriter::OsmData readOsmBuffer(const char* data, size_t size, const std::string& format, OsmReport& report)
{
    if (size == 0)
        throw OsmInputError("input: empty");
    return readFrom(osmium::io::File(data, size, format), "input", report, false, size);
}

}
