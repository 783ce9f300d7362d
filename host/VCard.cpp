/*
 * Turns vCard text into contacts. unfold joins continued lines, parseVCards gathers the properties
 * between BEGIN and END into a Card, and Card::finish makes the contacts from it. Lines without a
 * colon, other properties and anything outside a card are skipped, so malformed text yields fewer
 * contacts, not an error.
 */
#include "host/VCard.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace host {

namespace {

std::string upper(std::string_view text)
{
    std::string result(text);
    // toupper takes only unsigned char values and EOF, and bytes of UTF-8 text can be negative as
    // char, hence the cast.
    for (char& c : result)
        c = char(std::toupper(uint8_t(c)));
    return result;
}

// Logical lines: a line that starts with a space or tab continues the one before.
std::vector<std::string> unfold(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Lines may end in CRLF or in LF alone.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Just one leading blank is removed; further ones belong to the text. "NOTE:ab" followed
        // by " cd" becomes "NOTE:abcd". A continuation with no line before it stands as a line of
        // its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
    }
    return lines;
}

// The components of a structured value, split at unescaped semicolons, escapes resolved.
std::vector<std::string> components(std::string_view value)
{
    // Starting with one empty part means the result is never empty, so callers read part 0
    // unchecked. The value "Doe;Ann\;B" gives "Doe" and "Ann;B".
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A backslash at the very end has nothing to escape and is kept as text.
        if (c == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            parts.back() += (next == 'n' || next == 'N') ? '\n' : next;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The phone type of TEL parameters such as ";TYPE=CELL,VOICE", ";CELL" or ";type=\"home\"".
int32_t phoneTypeOf(const std::string& parameters)
{
    // The first match wins, so ";TYPE=WORK,CELL" counts as mobile.
    std::string text = upper(parameters);
    if (text.find("CELL") != std::string::npos || text.find("MOBILE") != std::string::npos)
        return 0;
    if (text.find("HOME") != std::string::npos)
        return 1;
    if (text.find("WORK") != std::string::npos)
        return 2;
    return 3;
}

// What has been read of one card so far. names holds the fields that finish copies into the
// contact of each number, so all contacts of a card share name and company.
struct Card {
    Contact names;
    std::string formattedName;
    bool hasStructuredName = false;
    std::vector<std::pair<std::string, int32_t>> phones;

    void finish(std::vector<Contact>& out) const
    {
        Contact base = names;
        // Decided only when the card ends, so N takes precedence over FN whichever comes first.
        if (!hasStructuredName)
            base.firstName = formattedName;
        if (phones.empty()) {
            out.push_back(base);
            return;
        }
        for (const auto& [number, type] : phones) {
            Contact contact = base;
            contact.phone = number;
            contact.hasPhone = true;
            contact.phoneType = type;
            out.push_back(contact);
        }
    }
};

}

std::vector<Contact> parseVCards(std::string_view text)
{
    std::vector<Contact> contacts;
    Card card;
    bool inCard = false;
    for (const std::string& line : unfold(text)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // "item1.TEL;TYPE=CELL:555 0100" ends up as the name TEL, the parameters ";TYPE=CELL" and
        // the value "555 0100".
        std::string head = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        size_t semicolon = head.find(';');
        std::string name = upper(head.substr(0, semicolon));
        std::string parameters = semicolon == std::string::npos ? std::string() : head.substr(semicolon);
        // "item1.TEL": the group prefix does not matter here.
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name = name.substr(dot + 1);

        if (name == "BEGIN" && upper(trimmed(value)) == "VCARD") {
            // BEGIN inside an open card means that its END is missing; what was gathered is
            // delivered before the new card starts.
            if (inCard)
                card.finish(contacts);
            card = Card();
            inCard = true;
            continue;
        }
        if (!inCard)
            continue;
        if (name == "END" && upper(trimmed(value)) == "VCARD") {
            card.finish(contacts);
            inCard = false;
        } else if (name == "N") {
            // N gives the family name first, then the given and the additional names. A short
            // value leaves the missing ones empty.
            std::vector<std::string> parts = components(value);
            card.names.lastName = trimmed(parts[0]);
            card.names.firstName = parts.size() > 1 ? trimmed(parts[1]) : std::string();
            card.names.middleName = parts.size() > 2 ? trimmed(parts[2]) : std::string();
            card.hasStructuredName = true;
        } else if (name == "FN") {
            card.formattedName = trimmed(components(value)[0]);
        } else if (name == "ORG") {
            card.names.company = trimmed(components(value)[0]);
        } else if (name == "TEL") {
            // The number may be a URI, as in "TEL;VALUE=uri:tel:+15550100", where the value still
            // starts with "tel:". rfind from position 0 matches only at the start.
            std::string number = value;
            if (upper(number).rfind("TEL:", 0) == 0)
                number = number.substr(4);
            number = trimmed(number);
            // A TEL line without a number adds no phone, so a card with only such lines still
            // yields its one contact.
            if (!number.empty())
                card.phones.emplace_back(number, phoneTypeOf(parameters));
        }
    }
    if (inCard)
        card.finish(contacts);
    return contacts;
}

bool loadVCardFile(const std::string& path, std::vector<Contact>& contacts, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Replaces what contacts held before; after a failed open it is left unchanged.
    contacts = parseVCards(content.str());
    return true;
}

}
