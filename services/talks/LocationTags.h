#pragma once

#include "services/talks/FriendsDataRecord.h"

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

namespace talks {

// Positions inside text messages. Our own tag is written into every text message we send
// and read back from incoming ones; four forms of other navigators are read only. A reader
// fills the record's text and, when the coordinates are readable and on the globe, its
// position; a record whose coordinates cannot be read has no position.

// "<KestrunLoc>", the coordinates ("N55.75580° E37.61730°", empty without a position),
// then "<N>" and the text when there is text.
os::String formatLocationTag(const os::String& text, bool hasPosition, const gfx::Point& position);

// Reads our own tag; false when the text holds no "<KestrunLoc>". The text of the record
// is the "<N>" value, the "<D>" value, or both joined by a line feed.
bool parseLocationTags(const os::String& text, FriendsDataRecord& record);

// "<GarminLoc>" texts: the value with the "<A>" and "<T>" values appended; the position
// from the "<G>" code.
bool readGarminLocTag(const os::String& text, FriendsDataRecord& record);
// "<PeerPoint>" texts: the value; the position from the "<G>" code.
bool readPeerPointTag(const os::String& text, FriendsDataRecord& record);
// "PAPAGO:" and "MapKing:" texts: two groups of degrees, minutes, seconds and tenths
// (longitude first); the text between the second and the third ';'.
bool readPapagoText(const os::String& text, FriendsDataRecord& record);
bool readMapKingText(const os::String& text, FriendsDataRecord& record);

// Our own tag, then the four other forms in that order: the first present fills the
// record. False when none is present.
bool readAnyLocationTag(const os::String& text, FriendsDataRecord& record);

}
