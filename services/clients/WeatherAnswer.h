#pragma once

#include "services/clients/Forecast.h"

#include "os/core/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace os {
class InputStream;
}

namespace clients {

// The weather server's binary answer: data length L (u32 LE), CRC-32 C of the data
// (u32 LE), then exactly L bytes of data, the first of them the body version. The checks
// and decoders work on the whole answer in memory; every count is checked against the
// bytes left, and nothing outside the data block is read.
namespace weatheranswer {

// The longest data block accepted: an answer that declares more is refused before
// anything is allocated for it.
inline constexpr uint32_t maxDataBytes = 1024 * 1024;
inline constexpr uint8_t highestForecastVersion = 3;
inline constexpr uint8_t highestCurrentVersion = 1;

// Reads the answer from the stream into bytes (the 8-byte head and the data). False with
// "Bad response size." (translated) when the stream ends early, declares more than
// maxDataBytes, or holds a byte after the data.
bool readAnswer(os::InputStream& stream, std::vector<uint8_t>& bytes, os::String& error);

// Checks the head, the checksum and the body version of a whole answer; on success
// dataOffset is where the data starts (8) and dataSize its length, the version byte
// included. rejectEmpty refuses L = 0 with "Bad response size.".
bool checkAnswer(const uint8_t* bytes, size_t size, bool rejectEmpty, uint8_t highestVersion, os::String& error);

// The body of a forecast answer (the data block, version byte first) into forecast,
// whose state is set to 2. The distance is left to the caller.
bool decodeForecast(const uint8_t* data, size_t size, Forecast& forecast, os::String& error);

// The body of a current-conditions answer: one forecast (state 1) per place, at most
// maxPlaces of them (the ones after are read and dropped); each period's time is now.
bool decodeCurrentConditions(const uint8_t* data, size_t size, const os::DateTime& now, size_t maxPlaces,
                             std::vector<std::unique_ptr<Forecast>>& out, os::String& error);

}

}
