#pragma once

#include "os/core/Exception.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <type_traits>

namespace os {

class InputStream;
class Tokenizer;

// A syntax error in an XML document; detail() tells what was wrong.
class XMLFormatException : public os::FormatException {
public:
    explicit XMLFormatException(const char* detail);
    virtual const char* className() const;
    virtual const char* detail() const;

private:
    const char* m_detail;
};

// One name and value of a start tag, value as written (entities not decoded).
struct XMLAttribute {
    os::String name;
    os::String value;
};

template <>
struct IsRelocatable<XMLAttribute> : std::true_type {};

// A small pull reader for imported XML files (GPX tracks, routes and waypoints): the
// caller asks for the next node, looks at its type and name, reads attribute values by
// name and, for an element holding only text, its text. Nesting is not tracked and
// namespaces are not interpreted. The input stream stays the caller's.
class XMLReader {
public:
    enum NodeType : int32_t {
        nodeNone = 0,
        nodeDeclaration = 1,
        nodeStartTag = 2,
        nodeEndTag = 3,
        // "<!" markup: comments and document types, skipped.
        nodeMarkup = 4,
        nodeProcessingInstruction = 5,
        nodeEmptyElement = 6,
    };

    explicit XMLReader(os::InputStream& input);
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Reads the next node; false at the end of the input.
    bool next();
    int32_t nodeType() const { return m_nodeType; }
    // The element name of a start tag, end tag or empty element; empty otherwise.
    const os::String& nodeName() const { return m_nodeName; }
    // The first attribute of the current tag with exactly this name, entities decoded;
    // false, with an empty value, when there is none.
    bool attribute(const os::String& name, os::String& value) const;
    const Vector<XMLAttribute>& attributes() const { return m_attributes; }
    // The text of the current element up to its end tag, entities decoded; true when the
    // end tag was found. An element holding a child element is an error.
    bool readText(os::String& text);

    // The five special characters replaced by their entities.
    static os::String escape(const os::String& text);
    static os::String decodeEntities(const os::String& text);

private:
    static os::String decodeUnits(const os::Char* chars, uint32_t length);
    // Drops the node's name and attributes; blocks that only the reader holds are kept for
    // the next node's texts.
    void dropNode();
    // An attribute slot to fill, from the spare ones.
    XMLAttribute& spareAttribute();
    // Reads tokens up to and including the character c; false at the end of the input.
    bool skipTo(int32_t c);
    void readTagAttributes();
    // Quote characters delimit attribute values only; in text they are plain characters.
    void setQuotesActive(bool active);

    os::Tokenizer* m_tokenizer;
    os::String m_nodeName;
    int32_t m_nodeType = nodeNone;
    Vector<XMLAttribute> m_attributes;
    // Attributes of earlier tags, kept for their blocks.
    Vector<XMLAttribute> m_spareAttributes;
    // The units of an element's text as read, kept between elements for its block.
    Vector<os::Char> m_collected;
};

}  // namespace os
