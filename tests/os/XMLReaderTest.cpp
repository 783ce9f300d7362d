/*
 * Exercises os::XMLReader, a pull parser that steps from node to node with next() and gives
 * element text on request through readText(), which also consumes the end tag. Helpers turn a
 * document into a list of strings (nodesOf, outcomeOf) or into the detail of its error (errorOf),
 * so most tests compare whole transcripts. Other tests cover entity decoding and escaping, texts
 * the caller keeps across later reads, and input cut at arbitrary bytes or read in small blocks.
 * Two tests work with gpsbabel and xmllint and skip themselves where the tool is not installed.
 */
#include "support/TempFolder.h"
#include "os/formats/XMLReader.h"

#include "CallsOnlyStream.h"

#include "os/io/BufferedInputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/text/TextConversion.h"
#include "os/formats/Tokenizer.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The literals of this file are UTF-8, while os::String holds 16-bit units, so inputs are
// converted here and results go back through utf8().
os::String text(const std::string& bytes)
{
    os::String out;
    os::fromUtf8(out, bytes.data(), uint32_t(bytes.size()));
    return out;
}

// A reader over a document held in memory.
struct Document {
    // The stream is built from the member, not from the parameter, whose contents have been moved
    // away by then.
    explicit Document(std::string bytes)
        : m_bytes(std::move(bytes))
        , m_stream(m_bytes.data(), uint32_t(m_bytes.size()))
        , reader(m_stream)
    {
    }

    // Members are constructed in the order they are declared: the stream needs the finished string
    // and the reader needs the finished stream. Reordering these lines would hand out members that
    // are not built yet.
    std::string m_bytes;
    os::MemoryInputStream m_stream;
    os::XMLReader reader;
};

// Every node as "type:name", with the attributes as name=value after it.
std::vector<std::string> nodesOf(const std::string& bytes)
{
    Document doc(bytes);
    std::vector<std::string> nodes;
    // Text between tags is passed over by next(), so it leaves no entry in the list.
    while (doc.reader.next()) {
        std::string node = std::to_string(doc.reader.nodeType()) + ":" + utf8(doc.reader.nodeName());
        // attributes() gives the values as they stand in the document; entities in them are
        // decoded only by attribute().
        for (const os::XMLAttribute& a : doc.reader.attributes())
            node += " " + utf8(a.name) + "=" + utf8(a.value);
        nodes.push_back(node);
    }
    // Once next() has returned false, the node type must no longer be that of the last node.
    EXPECT_EQ(doc.reader.nodeType(), os::XMLReader::nodeNone);
    return nodes;
}

// The detail of the os::XMLFormatException that reading every node and every element's text
// throws, or "" when the document reads to its end.
std::string errorOf(const std::string& bytes, bool readTexts)
{
    // Only XMLFormatException is turned into a string. A TokenizerFormatException passes through
    // to the test, so bad UTF-8 cannot be mistaken for a syntax error.
    Document doc(bytes);
    try {
        while (doc.reader.next()) {
            os::String ignored;
            // Reads from the start tag just reached; the element's end tag goes with the text and
            // is not seen by the loop.
            if (readTexts && doc.reader.nodeType() == os::XMLReader::nodeStartTag)
                doc.reader.readText(ignored);
        }
    } catch (const os::XMLFormatException& e) {
        return e.detail();
    }
    return "";
}

// Returns what the command writes to standard output; callers add 2>&1 to get the error messages
// too. When the pipe cannot be opened, status is left untouched, which is why callers start it at
// -1.
std::string runCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    // A short count is no reason to stop, as a pipe may deliver less than the buffer holds; only 0
    // ends the loop.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // This is the wait status, not the bare exit code: 0 means a normal exit with code 0, and
    // other values are only good for telling that something failed.
    int rc = ::pclose(pipe);
    if (status)
        *status = rc;
    return out;
}

// Ties the folder to a scope, so it is removed even when a failed ASSERT returns from the test
// early.
class TempFolder {
public:
    TempFolder()
    {
        m_path = makeTempFolder("/tmp/kestrun-xml-XXXXXX");
    }
    ~TempFolder()
    {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file that cannot be opened gives an empty string, not an error; the checks on the contents
// then fail.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XMLReaderTest, ReadsWaypointsAndTrackOfGpxWrittenByGpsbabel)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    TempFolder folder;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before gpsbabel opens it. Doubled quotes inside a quoted CSV field stand for one quote.
    std::ofstream(folder.file("in.csv")) << "No,Latitude,Longitude,Name,Altitude,Description\n"
                                            "1,55.75,37.61,\"Joe's <Diner> & \"\"Bar\"\"\",120.5,Line one\n"
                                            "2,-33.5,151.25,Кремль,3,Plain text\n";
    // The transform makes a track out of the waypoints, so the same two places appear once as wpt
    // and once as trkpt, and one set of checks serves both lists.
    std::string command = "gpsbabel -i unicsv -f '" + folder.file("in.csv") +
                          "' -x transform,trk=wpt -o gpx -F '" + folder.file("out.gpx") + "' 2>&1";
    int status = -1;
    std::string output = runCommand(command, &status);
    ASSERT_EQ(status, 0) << output;

    Document doc(readFile(folder.file("out.gpx")));
    os::XMLReader& r = doc.reader;
    struct Point {
        std::string lat, lon, ele, name, desc;
    };
    std::vector<Point> waypoints;
    std::vector<Point> trackPoints;
    std::vector<std::string> starts;
    bool declaration = false;
    bool trackEnded = false;
    // The point being filled, or null outside wpt and trkpt. The null keeps a name that belongs to
    // another element, such as the track itself, from overwriting a point's name.
    Point* point = nullptr;
    while (r.next()) {
        std::string name = utf8(r.nodeName());
        switch (r.nodeType()) {
        case os::XMLReader::nodeDeclaration: declaration = true; break;
        case os::XMLReader::nodeEndTag:
            if (name == "trk")
                trackEnded = true;
            if (name == "wpt" || name == "trkpt")
                point = nullptr;
            break;
        case os::XMLReader::nodeStartTag: {
            starts.push_back(name);
            if (name == "wpt" || name == "trkpt") {
                auto& list = name == "wpt" ? waypoints : trackPoints;
                list.emplace_back();
                // The address holds only until the list grows. That is enough here, because each
                // new point sets it again and the end tag clears it.
                point = &list.back();
                os::String value;
                ASSERT_TRUE(r.attribute(u"lat", value));
                point->lat = utf8(value);
                ASSERT_TRUE(r.attribute(u"lon", value));
                point->lon = utf8(value);
                // In GPX the elevation is a child element and not an attribute. The failed lookup
                // must also empty the string, which still held the longitude.
                EXPECT_FALSE(r.attribute(u"ele", value));
                EXPECT_TRUE(value.isEmpty());
            } else if (point && (name == "ele" || name == "name" || name == "desc")) {
                os::String value;
                // The end tags of ele, name and desc are consumed here, so the nodeEndTag case
                // does not meet them for a point's own children.
                ASSERT_TRUE(r.readText(value));
                (name == "ele" ? point->ele : name == "name" ? point->name : point->desc) = utf8(value);
            }
            break;
        }
        default: break;
        }
    }
    EXPECT_TRUE(declaration);
    EXPECT_TRUE(trackEnded);
    ASSERT_GE(starts.size(), 1u);
    EXPECT_EQ(starts[0], "gpx");
    ASSERT_EQ(waypoints.size(), 2u);
    ASSERT_EQ(trackPoints.size(), 2u);
    for (const auto* list : {&waypoints, &trackPoints}) {
        const Point& a = (*list)[0];
        const Point& b = (*list)[1];
        // Only the leading digits are compared, since the number of decimals is up to gpsbabel.
        EXPECT_EQ(a.lat.substr(0, 8), "55.75000");
        EXPECT_EQ(a.lon.substr(0, 8), "37.61000");
        EXPECT_EQ(a.ele.substr(0, 5), "120.5");
        EXPECT_EQ(a.name, "Joe's <Diner> & \"Bar\"");
        EXPECT_EQ(a.desc, "Line one");
        EXPECT_EQ(b.lat.substr(0, 5), "-33.5");
        EXPECT_EQ(b.name, "Кремль");
        EXPECT_EQ(b.desc, "Plain text");
    }
}

// Pins the numbers of the node types: 1 declaration, 2 start tag, 3 end tag, 4 comment or DOCTYPE,
// 5 another processing instruction, 6 empty element. Only element nodes have a name here; for the
// others it is empty. The rows also show that attribute values may stand without quotes and that
// text outside tags gives no node.
TEST(XMLReaderTest, NodeTypesNamesAndAttributes)
{
    struct Case {
        const char* xml;
        std::vector<std::string> nodes;
    } cases[] = {
        {"<?xml version=\"1.0\"?><gpx a='1'>", {"1:", "2:gpx a=1"}},
        {"<?XmL version='1.0'?>", {"1:"}},
        {"<?xml-stylesheet href=\"a.xsl\"?>", {"5:"}},
        {"<wpt lat=55.75 lon=\"-1\" name='a b'/>", {"6:wpt lat=55.75 lon=-1 name=a b"}},
        {"<a x=\"&amp;lt;\"></a >", {"2:a x=&amp;lt;", "3:a"}},
        {"<!-- note --><!DOCTYPE gpx><b/>", {"4:", "4:", "6:b"}},
        {"text before <trk >\n<trkseg\n>t</trkseg></trk>", {"2:trk", "2:trkseg", "3:trkseg", "3:trk"}},
        {"<gpx:wpt xmlns:gpx=\"u\" _a.b-c=1>", {"2:gpx:wpt xmlns:gpx=u _a.b-c=1"}},
        {"<name>Joe's</name><sym>x</sym>", {"2:name", "3:name", "2:sym", "3:sym"}},
        {"<Город имя=\"Москва\"/>", {"6:Город имя=Москва"}},
        {"", {}},
        {"no markup at all", {}},
        {"<a></a>trailing", {"2:a", "3:a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nodesOf(c.xml), c.nodes) << c.xml;
}

// Decoding is a single pass: "&amp;lt;" becomes "&lt;" and not "<". Names are compared with case,
// so v and V are two attributes, and of two attributes called d the first one wins.
TEST(XMLReaderTest, AttributeLookupDecodesAndTakesTheFirstMatch)
{
    Document doc("<a v=\"&amp;lt;\" d='x' d='y' V='upper'>");
    ASSERT_TRUE(doc.reader.next());
    os::String value = u"stale";
    EXPECT_TRUE(doc.reader.attribute(u"v", value));
    EXPECT_EQ(utf8(value), "&lt;");
    EXPECT_TRUE(doc.reader.attribute(u"d", value));
    EXPECT_EQ(utf8(value), "x");
    EXPECT_TRUE(doc.reader.attribute(u"V", value));
    EXPECT_EQ(utf8(value), "upper");
    // A miss clears the string, so the "upper" of the lookup before cannot be taken for a result.
    EXPECT_FALSE(doc.reader.attribute(u"missing", value));
    EXPECT_TRUE(value.isEmpty());
}

// The text comes back unit for unit: "\r\n" is not folded to "\n", outer blanks stay, and quotes
// do not start a string as they do inside a tag. Known entities are decoded, while "&foo;" stays
// as written.
TEST(XMLReaderTest, ReadTextKeepsBlanksTabsAndLineBreaks)
{
    struct Case {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<n>two words</n>", "two words"},
        {"<n>line one\nline two</n>", "line one\nline two"},
        {"<n>a\r\nb</n>", "a\r\nb"},
        {"<n>\ta\tb</n>", "\ta\tb"},
        {"<n>col 1\tcol 2\r\n\t\tindented</n>", "col 1\tcol 2\r\n\t\tindented"},
        {"<n>  lead and trail  </n>", "  lead and trail  "},
        {"<n>&lt;&#65;&#x42;&amp;&foo;</n>", "<AB&&foo;"},
        {"<n>It's \"quoted\", isn't it?</n>", "It's \"quoted\", isn't it?"},
        {"<n>12.5</n>", "12.5"},
        {"<n></n>", ""},
        {"<n>Кремль, Москва</n>", "Кремль, Москва"},
    };
    for (const Case& c : cases) {
        Document doc(c.xml);
        ASSERT_TRUE(doc.reader.next()) << c.xml;
        os::String value;
        // An empty element counts as success too: "<n></n>" gives true with an empty string.
        EXPECT_TRUE(doc.reader.readText(value)) << c.xml;
        EXPECT_EQ(utf8(value), c.text) << c.xml;
        // The end tag was consumed with the text.
        EXPECT_FALSE(doc.reader.next()) << c.xml;
    }
}

// The tabs that the text keeps are still white space between a later tag's attributes.
TEST(XMLReaderTest, TabsSeparateAttributesAfterATextWithTabs)
{
    Document doc("<r><n>\tx\t</n><m\ta='1'\tb=\"2\"/></r>");
    ASSERT_TRUE(doc.reader.next());
    // The second step reaches n. Its end tag goes with the text below, so the third step lands on
    // m.
    ASSERT_TRUE(doc.reader.next());
    os::String value;
    ASSERT_TRUE(doc.reader.readText(value));
    EXPECT_EQ(utf8(value), "\tx\t");
    ASSERT_TRUE(doc.reader.next());
    EXPECT_EQ(utf8(doc.reader.nodeName()), "m");
    ASSERT_TRUE(doc.reader.attribute(u"a", value));
    EXPECT_EQ(utf8(value), "1");
    ASSERT_TRUE(doc.reader.attribute(u"b", value));
    EXPECT_EQ(utf8(value), "2");
}

// Each row names the exact detail, since that is what tells one syntax error from another; an
// empty detail means the document is read to its end. In "<a><b>x</b></a>" readText on a meets a
// child element and throws the bare message. The last row does not throw although its code is too
// large, because nobody asks for the attribute.
TEST(XMLReaderTest, SyntaxErrorsThrowTheirDetail)
{
    struct Case {
        const char* xml;
        bool readTexts;
        const char* detail;
    } cases[] = {
        {"<a/b>", false, "An error occurred while parsing the XML. Closing bracket \">\" was not found."},
        {"<a =1>", false, "An error occurred while parsing the XML. Incorrect type (neither word nor string)."},
        {"<a b=1", false, "An error occurred while parsing the XML. Incorrect type (neither word nor string)."},
        {"<a b>", false, "An error occurred while parsing the XML. Equality sign was not found."},
        {"<a b=>", false,
         "An error occurred while parsing the XML. Incorrect type (neither word nor string) after equality sign."},
        {"</>", false, "An error occurred while parsing the XML. Incorrect token type."},
        {"<=a>", false, "An error occurred while parsing the XML. Unknown node type."},
        {"<? ?>", false, "An error occurred while parsing the XML. Unknown node type."},
        {"<!-- never closed", false, "An error occurred while parsing the XML. Could not find \">\" symbol"},
        {"</a", false, "An error occurred while parsing the XML. Could not find \">\" symbol"},
        {"<a><b>x</b></a>", true, "An error occurred while parsing the XML."},
        {"<a>x</a", true, "An error occurred while parsing the XML. The closing symbol \">\" has not been found."},
        {"<a>no end", true, "An error occurred while parsing the XML. Unexpected end of file."},
        {"<a>&#70000;</a>", true, "Incorrect symbol code."},
        {"<a v='&#x10000;'>", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.xml, c.readTexts), c.detail) << c.xml;

    // The attribute is decoded only when asked for.
    Document doc("<a v='&#99999999999999999999;'>");
    ASSERT_TRUE(doc.reader.next());
    os::String value;
    // The start tag was accepted above; the digits are looked at in this call, and a number far
    // beyond any integer type must end in the same exception as a slightly too large one.
    EXPECT_THROW(doc.reader.attribute(u"v", value), os::XMLFormatException);
}

TEST(XMLReaderTest, MalformedUtf8IsATokenizerError)
{
    // 0xC3 opens a two-byte sequence, but "(" is 0x28 and no continuation byte (0x80 to 0xBF).
    // This is found below the XML level, hence the other exception type.
    Document doc("<a>\xC3(</a>");
    ASSERT_TRUE(doc.reader.next());
    os::String value;
    EXPECT_THROW(doc.reader.readText(value), os::TokenizerFormatException);
}

// Whatever is not a complete, known entity is copied as it stands: wrong case (&LT;), no digits
// (&#x;), code 0, or a missing semicolon. In "&&&amp;" the first two ampersands are kept and
// decoding starts afresh at the third, giving "&&&". "&#65x;" still counts as 65.
TEST(XMLReaderTest, DecodeEntities)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"&#x41;&#65;", "AA"},
        {"&#x4a;&#x4A;", "JJ"},
        {"&#65x;", "A"},
        {"&#X41;&#x;&#;&#0;", "&#X41;&#x;&#;&#0;"},
        {"&foo;&LT;&ampx;", "&foo;&LT;&ampx;"},
        {"a & b &amp; c", "a & b & c"},
        {"a &amp b", "a &amp b"},
        {"&&&amp;", "&&&"},
        {"tail &", "tail &"},
        {"&#1055;", "П"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(os::XMLReader::decodeEntities(text(c.in))), c.out) << c.in;
    EXPECT_THROW(os::XMLReader::decodeEntities(u"&#70000;"), os::XMLFormatException);
    // The limit is one 16-bit unit: 0x10000 is 65536 and throws, while 65535 below is the largest
    // code that decodes.
    EXPECT_THROW(os::XMLReader::decodeEntities(u"&#x10000;"), os::XMLFormatException);
    EXPECT_EQ(*os::XMLReader::decodeEntities(u"&#65535;").charAt(0), 0xFFFF);
}

// Escaping is not idempotent: the ampersand of an existing entity is escaped again, so "&amp;"
// becomes "&amp;amp;". Callers have to escape a text exactly once.
TEST(XMLReaderTest, EscapeReplacesTheFiveSpecialCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"nothing special", "nothing special"},
        {"a<b", "a&lt;b"},
        {"it's", "it&apos;s"},
        {"<>&'\"", "&lt;&gt;&amp;&apos;&quot;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(os::XMLReader::escape(text(c.in))), c.out) << c.in;

    os::String unchanged = u"shared";
    // Compares the pointers, not the characters: with nothing to replace, the result must share
    // the block of the argument instead of copying it.
    EXPECT_EQ(os::XMLReader::escape(unchanged).c_str(), unchanged.c_str());
}

// Checks escape from two sides: xmllint judges whether the output is well-formed, and the reader
// must give back the text that went in.
TEST(XMLReaderTest, EscapedTextIsWellFormedForXmllintAndReadsBack)
{
    if (!onPath("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    const char* const samples[] = {
        "Joe's <Diner> & \"Bar\"", "a<b>c&d", "&amp; already", "'\"'\"", "Кремль & <Москва>", "plain",
    };
    TempFolder folder;
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx>\n";
    for (const char* sample : samples) {
        std::string escaped = utf8(os::XMLReader::escape(text(sample)));
        // Each sample stands in double quotes, in single quotes and as element text, because a
        // different character would end the value in each of these places.
        document += "<wpt name=\"" + escaped + "\" alt='" + escaped + "'><name>" + escaped + "</name></wpt>\n";
    }
    document += "</gpx>\n";
    std::ofstream(folder.file("escaped.gpx"), std::ios::binary) << document;
    int status = -1;
    std::string output = runCommand("xmllint --noout '" + folder.file("escaped.gpx") + "' 2>&1", &status);
    // EXPECT, so the reading back below still runs when xmllint complains.
    EXPECT_EQ(status, 0) << output;

    Document doc(document);
    size_t index = 0;
    while (doc.reader.next()) {
        if (doc.reader.nodeType() == os::XMLReader::nodeStartTag && utf8(doc.reader.nodeName()) == "wpt") {
            // Guards the array access in case the reader reports more wpt elements than were
            // written.
            ASSERT_LT(index, std::size(samples));
            os::String value;
            ASSERT_TRUE(doc.reader.attribute(u"name", value));
            EXPECT_EQ(utf8(value), samples[index]);
            ASSERT_TRUE(doc.reader.attribute(u"alt", value));
            EXPECT_EQ(utf8(value), samples[index]);
            // Steps from wpt to its name child; readText works on the start tag the reader stands
            // on.
            ASSERT_TRUE(doc.reader.next());
            ASSERT_TRUE(doc.reader.readText(value));
            EXPECT_EQ(utf8(value), samples[index]);
            ++index;
        }
    }
    // Without this count the test would pass if the loop found no wpt at all.
    EXPECT_EQ(index, std::size(samples));
}

// A reader that recursed or kept a stack per element would be strained by 10000 open elements;
// this one gives a flat list of nodes.
TEST(XMLReaderTest, DeepNestingAndUnclosedTagsAreRead)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<n d='" + std::to_string(i) + "'>";
    for (int i = 0; i < 10000; ++i)
        deep += "</n>";
    std::vector<std::string> nodes = nodesOf(deep);
    ASSERT_EQ(nodes.size(), 20000u);
    // The start tags fill places 0 to 9999, so the last one is nodes[9999] and the first end tag
    // is nodes[10000].
    EXPECT_EQ(nodes[9999], "2:n d=9999");
    EXPECT_EQ(nodes[10000], "3:n");

    // Nesting is not tracked: an element left open just ends with the input.
    EXPECT_EQ(nodesOf("<gpx><wpt lat='1'><name>x"), (std::vector<std::string>{"2:gpx", "2:wpt lat=1", "2:name"}));
}

// What a reader gives for the document: every node as nodesOf writes it, the text of each
// "name" and "ele" element as "text:..." after its start tag, and last "end" or
// "error:" with the exception's detail.
std::vector<std::string> outcomeOf(const std::string& bytes)
{
    Document doc(bytes);
    // Declared outside the try block, so the nodes read before an exception stay in the list ahead
    // of the error entry.
    std::vector<std::string> out;
    try {
        while (doc.reader.next()) {
            std::string node = std::to_string(doc.reader.nodeType()) + ":" + utf8(doc.reader.nodeName());
            for (const os::XMLAttribute& a : doc.reader.attributes())
                node += " " + utf8(a.name) + "=" + utf8(a.value);
            out.push_back(node);
            // Only name and ele are read as text, as they hold no child elements in these
            // documents. Their end tags are consumed, so no "3:name" or "3:ele" appears in the
            // list.
            if (doc.reader.nodeType() == os::XMLReader::nodeStartTag &&
                (doc.reader.nodeName() == u"name" || doc.reader.nodeName() == u"ele")) {
                os::String value;
                doc.reader.readText(value);
                out.push_back("text:" + utf8(value));
            }
        }
        out.push_back("end");
    } catch (const os::XMLFormatException& e) {
        out.push_back(std::string("error:") + e.detail());
    }
    return out;
}

// Cuts one document after every possible byte and works out, from the positions of its pieces,
// what the reader must deliver for that length: the pieces held whole, then "end" or an error. The
// messages themselves are checked on chosen cuts at the end.
TEST(XMLReaderTest, EveryPrefixOfADocumentReadsOrThrowsFormatErrors)
{
    // The document as the pieces each node (or element text) is read from, in order;
    // between them stands text that is passed over.
    struct Piece {
        const char* source;
        const char* node;
    };
    // The text pieces include the end tag, since readText succeeds only once that tag is complete.
    const Piece pieces[] = {
        {"<?xml version=\"1.0\"?>", "1:"},
        {"<gpx creator='t'>", "2:gpx creator=t"},
        {"<!-- c -->", "4:"},
        {"<wpt lat=\"1.5\" lon='2'>", "2:wpt lat=1.5 lon=2"},
        {"<name>", "2:name"},
        {"A &amp; B</name>", "text:A & B"},
        {"<ele>", "2:ele"},
        {"3</ele>", "text:3"},
        {"</wpt>", "3:wpt"},
        {"<trk>", "2:trk"},
        {"<trkseg>", "2:trkseg"},
        {"<trkpt lat=1 lon=2/>", "6:trkpt lat=1 lon=2"},
        {"</trkseg>", "3:trkseg"},
        {"</trk>", "3:trk"},
        {"</gpx>", "3:gpx"},
    };
    const std::string gpx = "<?xml version=\"1.0\"?>\n<gpx creator='t'><!-- c -->\n"
                            "<wpt lat=\"1.5\" lon='2'><name>A &amp; B</name><ele>3</ele></wpt>\n"
                            "<trk><trkseg><trkpt lat=1 lon=2/></trkseg></trk></gpx>\n";
    // A piece's bytes in the document as a half-open range, begin included and end not.
    struct Span {
        size_t begin;
        size_t end;
        bool text;
    };
    std::vector<Span> spans;
    size_t at = 0;
    for (const Piece& piece : pieces) {
        // Searching from the end of the piece before keeps the spans in order and apart, and steps
        // over line breaks between nodes.
        size_t begin = gpx.find(piece.source, at);
        ASSERT_NE(begin, std::string::npos) << piece.source;
        at = begin + std::strlen(piece.source);
        // A text entry starts with the "t" of "text:", a node entry with the digit of its type.
        spans.push_back({begin, at, piece.node[0] == 't'});
    }

    // Both ends count: length 0 is the empty document and the last round is the whole one.
    for (size_t length = 0; length <= gpx.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes: " + gpx.substr(0, length));
        // The pieces the prefix holds whole, then an error when it ends inside the next
        // one. A node cut right after its '<' is no node: the input just ends. An
        // element's text is cut as soon as its start tag is read.
        std::vector<std::string> expected;
        bool cut = false;
        for (size_t i = 0; i < spans.size(); ++i) {
            const Span& span = spans[i];
            if (span.end <= length) {
                expected.push_back(pieces[i].node);
                continue;
            }
            // The declaration takes bytes 0 to 20 and gpx begins at 22. Length 23 holds only its
            // "<", and 22 + 1 < 23 is false, so the input just ends; at length 24 the tag is cut
            // and an error is due. For text, begin <= length holds as soon as the start tag is
            // whole, even with no byte of the text there.
            cut = span.text ? span.begin <= length : span.begin + 1 < length;
            break;
        }
        std::vector<std::string> outcome = outcomeOf(gpx.substr(0, length));
        ASSERT_FALSE(outcome.empty());
        // The last entry is the "end" or "error:" that outcomeOf adds in either case; it is taken
        // off so that the rest can be compared with the pieces.
        std::string last = outcome.back();
        outcome.pop_back();
        EXPECT_EQ(outcome, expected);
        if (cut) {
            // rfind with start 0 can only find a match at the very front, so this tests how the
            // entry begins, whatever detail follows.
            EXPECT_EQ(last.rfind("error:An error occurred while parsing the XML.", 0), 0u) << last;
        } else {
            EXPECT_EQ(last, "end");
        }
    }

    // The error of a cut tells where the input ended.
    const struct {
        const char* prefix;
        const char* detail;
    } cuts[] = {
        {"<?", "Unknown node type."},
        {"<?xml version=\"1.0\"?", "Could not find \">\" symbol"},
        {"<?xml version=\"1.0\"?>\n<gpx creator", "Equality sign was not found."},
        {"<?xml version=\"1.0\"?>\n<gpx creator=", "Incorrect type (neither word nor string) after equality sign."},
        {"<?xml version=\"1.0\"?>\n<gpx creator='t'", "Incorrect type (neither word nor string)."},
        {"<?xml version=\"1.0\"?>\n<gpx creator='t'><!-- c --", "Could not find \">\" symbol"},
        {"<wpt><name>A &am", "Unexpected end of file."},
        {"<wpt><name>A &amp; B<", ""},
        {"<wpt><name>A &amp; B</name", "The closing symbol \">\" has not been found."},
        {"<wpt></", "Incorrect token type."},
        {"<trkpt lat=1 lon=2/", "Closing bracket \">\" was not found."},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.prefix);
        std::string wanted = "error:An error occurred while parsing the XML.";
        // An empty detail stands for the bare message with nothing after it, not for the absence
        // of an error.
        if (*c.detail)
            wanted += std::string(" ") + c.detail;
        EXPECT_EQ(outcomeOf(c.prefix).back(), wanted);
    }
}

}

// The reader keeps the blocks of its names and values for the next node; texts a caller
// took from it stay as they were.
TEST(XMLReaderTest, NamesAndValuesTheCallerKeepsDoNotChange)
{
    Document doc("<a x='first' y=\"2\"><bb x='second-and-longer'/><c/><a x='3'></a>");
    ASSERT_TRUE(doc.reader.next());
    // Copies, not references: the test needs the strings as the caller holds them while next()
    // goes on to other nodes.
    const os::String name = doc.reader.nodeName();
    const os::Vector<os::XMLAttribute> attributes = doc.reader.attributes();
    os::String value;
    ASSERT_TRUE(doc.reader.attribute(u"x", value));
    ASSERT_TRUE(doc.reader.next());
    EXPECT_EQ(utf8(doc.reader.nodeName()), "bb");
    ASSERT_TRUE(doc.reader.attribute(u"x", value));
    // Longer than "first", so a reader that wrote into a block still shared with the caller would
    // damage the copies checked below.
    EXPECT_EQ(utf8(value), "second-and-longer");
    EXPECT_EQ(utf8(name), "a");
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(utf8(attributes[0].name), "x");
    EXPECT_EQ(utf8(attributes[0].value), "first");
    EXPECT_EQ(utf8(attributes[1].value), "2");
    const os::String second = doc.reader.nodeName();
    // A node without attributes has none left over from the one before.
    ASSERT_TRUE(doc.reader.next());
    EXPECT_EQ(utf8(doc.reader.nodeName()), "c");
    EXPECT_TRUE(doc.reader.attributes().empty());
    EXPECT_FALSE(doc.reader.attribute(u"x", value));
    EXPECT_EQ(utf8(second), "bb");
    ASSERT_TRUE(doc.reader.next());
    ASSERT_TRUE(doc.reader.attribute(u"x", value));
    EXPECT_EQ(utf8(value), "3");
    // The first tag had two attributes and this one has one; a count of 2 would mean that the old
    // second entry was left in the list.
    ASSERT_EQ(doc.reader.attributes().size(), 1u);
    ASSERT_TRUE(doc.reader.next());
    EXPECT_EQ(doc.reader.nodeType(), os::XMLReader::nodeEndTag);
    EXPECT_TRUE(doc.reader.attributes().empty());
}

TEST(XMLReaderTest, TextsReadIntoOneStringLeaveCopiesTheCallerKeptAlone)
{
    // Long then short, entities then none, an empty one, and a text of more units than the
    // reader keeps a block for; the copies kept after each read stay as they were read.
    const std::string huge(70000, 'h');
    // r only wraps the others and its text is not read, so the first next() in the test steps over
    // it.
    Document doc("<r><a>a longer first text</a><b>x &amp; y</b><c>short</c><d></d><e>" + huge +
                 "</e><f>after &lt;it&gt;</f></r>");
    const std::vector<std::string> expected = {"a longer first text", "x & y", "short", "", huge, "after <it>"};
    ASSERT_TRUE(doc.reader.next());
    // One string takes all the results, so each read finds it holding a text that a copy in kept
    // may share.
    os::String text;
    std::vector<os::String> kept;
    for (const std::string& want : expected) {
        // The end tag went with the text before, so a single step leads to the next start tag.
        ASSERT_TRUE(doc.reader.next());
        ASSERT_EQ(doc.reader.nodeType(), os::XMLReader::nodeStartTag);
        ASSERT_TRUE(doc.reader.readText(text));
        EXPECT_EQ(utf8(text), want);
        kept.push_back(text);
    }
    // Checked again after the last read, because damage to a copy would come from a later read and
    // not from its own.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(utf8(kept[i]), expected[i]) << i;
}

// Bytes taken in place from a read buffer, with small blocks that cut UTF-8 sequences and
// entities apart, give the nodes, texts and errors of a stream asked for every byte.
TEST(XMLReaderTest, InPlaceBytesReadLikeTheStreamsOwnBytes)
{
    // Holds two-byte and three-byte characters and several entities, so blocks of 1, 2, 3 and 7
    // bytes split them in different places.
    const std::string gpx = "<?xml version=\"1.0\"?>\n<gpx creator='t'><!-- c -->\n"
                            "<wpt lat=\"1.5\" lon='2'><name>A &amp; B \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"
                            " \xE0\xB8\x81 &#x41;&lt;</name><ele>3</ele></wpt>\n"
                            "<trk><trkseg><trkpt lat=1 lon=2/></trkseg></trk><name>x\n\ty</name><a><b/></a></gpx>\n";
    // Writes down all a reader gives for a stream. Both exception types end up in the string
    // instead of failing the test, so how and where reading stops is compared as well.
    auto transcript = [](os::InputStream& stream) {
        std::string out;
        os::XMLReader reader(stream);
        try {
            while (reader.next()) {
                out += std::to_string(reader.nodeType()) + ":" + utf8(reader.nodeName());
                for (const os::XMLAttribute& a : reader.attributes())
                    out += " " + utf8(a.name) + "=" + utf8(a.value);
                os::String value;
                // Elements that hold other elements are left out, because readText throws on a
                // child. The a near the end is not left out: its text starts with <b/>, so the
                // transcript of the whole document ends with that error.
                if (reader.nodeType() == os::XMLReader::nodeStartTag && reader.nodeName() != u"gpx" &&
                    reader.nodeName() != u"wpt" && reader.nodeName() != u"trk" && reader.nodeName() != u"trkseg") {
                    reader.readText(value);
                    out += " text=" + utf8(value);
                }
                out += "\n";
            }
        } catch (const os::XMLFormatException& e) {
            out += std::string("error ") + e.detail();
        } catch (const os::TokenizerFormatException& e) {
            out += std::string("tokenizer error ") + e.detail();
        }
        return out;
    };
    // Cut 63 ends inside the quoted lat value, right after 1.5. Cut 90 ends after the first byte
    // of the first two-byte character, so an unfinished sequence at the end of input is compared
    // too.
    for (size_t cut : {gpx.size(), gpx.size() - 10, size_t(90), size_t(63)}) {
        const std::string bytes = gpx.substr(0, cut);
        os::MemoryInputStream plainMemory(bytes.data(), uint32_t(bytes.size()));
        testkit::CallsOnly plain(plainMemory);
        // The reference that the other streams are held against, taken through CallsOnly once for
        // each cut.
        const std::string expected = transcript(plain);
        // Makes sure the reference holds at least the declaration; otherwise two equally empty
        // transcripts would pass.
        ASSERT_NE(expected.find("1:"), std::string::npos);
        for (uint32_t block : {1u, 2u, 3u, 7u, 4096u}) {
            // 4096 takes the whole document in one block, while 1 puts a block border after every
            // byte. The buffered stream owns the memory stream made here.
            os::BufferedInputStream buffered(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), block);
            EXPECT_EQ(transcript(buffered), expected) << "block " << block << " cut " << cut;
        }
        // The same bytes once more, straight from memory with no buffered stream in between.
        os::MemoryInputStream memory(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(transcript(memory), expected) << "cut " << cut;
    }
}

// A character beyond 16 bits arrives as its surrogate pair in names, attribute values and
// text, also where the read blocks cut its four bytes apart, and an entity cut by a block
// still decodes.
TEST(XMLReaderTest, CharactersBeyondSixteenBitsArriveAsSurrogatePairs)
{
    // F0 9F 98 80 is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits give D83D and
    // lower ten DE00. F0 90 80 80 is U+10000, the first character that needs a pair: D800 DC00.
    const std::string bytes = "<n\xF0\x9F\x98\x80 v='x\xF0\x9F\x98\x80&amp;'>a\xF0\x9F\x98\x80&#x42;\xF0\x90\x80\x80</n\xF0\x9F\x98\x80>";
    const std::u16string face = u"\xD83D\xDE00";
    for (uint32_t block : {1u, 2u, 3u, 5u, 4096u}) {
        os::BufferedInputStream buffered(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), block);
        os::XMLReader reader(buffered);
        ASSERT_TRUE(reader.next()) << block;
        const os::String& name = reader.nodeName();
        // Built with the length so that the 16-bit units themselves are compared, with no
        // conversion that might hide a broken pair.
        EXPECT_EQ(std::u16string(name.c_str(), name.length()), u"n" + face) << block;
        os::String value;
        ASSERT_TRUE(reader.attribute(u"v", value));
        EXPECT_EQ(std::u16string(value.c_str(), value.length()), u"x" + face + u"&") << block;
        os::String text;
        ASSERT_TRUE(reader.readText(text)) << block;
        EXPECT_EQ(std::u16string(text.c_str(), text.length()), u"a" + face + u"B\xD800\xDC00") << block;
        // The end tag, whose name holds a pair too, was consumed with the text, so nothing is
        // left.
        EXPECT_FALSE(reader.next());
    }
}
