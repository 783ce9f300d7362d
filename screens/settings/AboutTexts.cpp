/*
 * Builds the wording of an about page from catalogue texts and fixed constants. The description is
 * one string of simple HTML: aboutText joins a translated paragraph, the line from
 * aboutVersionLine, the support number, the web address and the rights notice with break tags.
 * appendCredits adds translated entries for the program and the weather data, then copies the
 * untranslated library list after them. That list is the only thing kept between calls.
 */
#include "screens/settings/AboutTexts.h"

#include "os/core/ProgramVersion.h"
#include "os/text/Translator.h"

namespace settings {

namespace {

// The maker's contact data are placeholders: nothing answers at these.
constexpr const char16_t* supportTelephone = u"+00 000 000 000";
// The empty u"" literal gives the joined macro its char16_t type, so the macro itself can be a
// plain string literal.
constexpr const char16_t* makerWebAddress = u"" KESTRUN_MAKER_WEB_ADDRESS;
constexpr const char16_t* platformName = u"Linux";

os::String aboutLine(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

}  // namespace

os::String applicationTitle()
{
    return aboutLine(u"Kestrun Navigator");
}

os::String aboutVersionLine(const os::String& version)
{
    // The English format is the catalogue key, and a translation has to keep both %ls in this
    // order: version first, then platform. Untranslated, version 1.2 ends as "1.2 for Linux" under
    // the bold heading.
    const os::String format = aboutLine(u"<b>Version</b><br/>%ls for %ls");
    return os::String::format(format.c_str(), version.c_str(), platformName);
}

os::String aboutText(const os::String& version)
{
    os::String text = aboutLine(
        u"Kestrun Navigator is a navigation software aimed at efficient search of the shortest route on a map. Voice "
        u"hints will allow you to navigate the route, not paying attention to the display, and \"Kestrun. Traffic "
        u"Jams\" function will help you to overcome any formed traffic jam on your way.");
    text.append(os::String(u"<br/><br/>"));
    text.append(aboutVersionLine(version));
    text.append(os::String(u"<br/><br/><br/><br/>"));
    // A language may give its own support number through its catalogue.
    text.append(aboutLine(supportTelephone));
    text.append(os::String(u"<br/>"));
    text.append(os::String(makerWebAddress));
    text.append(os::String(u"<br/>"));
    text.append(aboutLine(u"All rights reserved."));
    return text;
}

const std::vector<Credit>& libraryCredits()
{
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // returned reference.
    static const std::vector<Credit> credits = {
        {os::String(u"mbed TLS"), os::String(u"Copyright The Mbed TLS Contributors. Licensed under the Apache "
                                             u"License, Version 2.0.")},
        {os::String(u"libcrypto (OpenSSL)"),
         os::String(u"Copyright 1995-2020 The OpenSSL Project Authors. Licensed under the Apache License, "
                    u"Version 2.0.")},
        {os::String(u"zlib"), os::String(u"Copyright (C) 1995-2013 Jean-loup Gailly and Mark Adler")},
        {os::String(u"libpng"), os::String(u"Copyright (c) 1995-2022 The PNG Reference Library Authors.")},
        {os::String(u"FreeType 2"), os::String(u"Portions of this software are copyright \u00A9 1996-2022 The "
                                               u"FreeType Project (www.freetype.org). All rights reserved.")},
        {os::String(u"SDL2"), os::String(u"Copyright (C) 1997-2021 Sam Lantinga")},
        {os::String(u"libogg"), os::String(u"Copyright (c) 1994-2020 Xiph.Org Foundation")},
        {os::String(u"libspeex"), os::String(u"Copyright (C) 2002-2007 Xiph.org Foundation, Jean-Marc Valin")},
    };
    return credits;
}

void appendCredits(std::vector<Credit>& credits)
{
    // Entries go behind whatever the vector already holds, so a second call on the same vector
    // lists them all twice. An empty vector ends with ten entries: these two and the eight
    // libraries.
    credits.push_back({applicationTitle(), aboutLine(u"\u00A9 2026 Kestrun Navigation")});
    credits.push_back({aboutLine(u"Weather forecast"),
                       aboutLine(u"Forecasts and current conditions from the weather service set in the program's "
                                 u"online services.")});
    for (const Credit& credit : libraryCredits())
        credits.push_back(credit);
}

}
