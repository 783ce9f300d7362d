/*
 * Reads weather answers from a stream, verifies them and decodes them into forecasts. An answer is
 * an 8-byte header, holding data length and checksum, followed by the data, whose first byte is
 * the version. The steps build on one another: readAnswer collects the bytes, checkAnswer verifies
 * them, and the decoders take the data from byte 8 on. A failing step returns false and leaves a
 * translated text in error.
 */
#include "services/clients/WeatherAnswer.h"

#include "os/io/ByteCursor.h"
#include "os/io/Crc32.h"
#include "os/io/InputStream.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstring>

namespace clients {

namespace {

const char16_t* const weatherBadSize = u"Bad response size.";
const char16_t* const weatherBadData = u"Errors in data sent.";
const char16_t* const weatherBadVersion = u"Wrong data version.";

// The result is false in every case, so a caller can set the text and fail in one return
// statement.
bool weatherFail(os::String& error, const char16_t* text)
{
    error = os::Translator::instance().translate(text);
    return false;
}

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readFloat(os::ByteCursor& cursor, float& value)
{
    uint32_t bits = 0;
    if (!cursor.tryU32(bits))
        return false;
    // Copies the bit pattern; a numeric conversion would change the value.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// u32 n, then n UTF-16 code units; n is checked against the bytes left first.
bool readCountedText(os::ByteCursor& cursor, os::String& out)
{
    uint32_t count = 0;
    // Dividing the remaining bytes avoids an overflow: a count of 0x80000001 doubled in 32 bits
    // would wrap to 2 and pass.
    if (!cursor.tryU32(count) || count > cursor.remaining() / 2)
        return false;
    std::vector<char16_t> units(count);
    for (uint32_t i = 0; i < count; ++i)
        cursor.tryU16(reinterpret_cast<uint16_t&>(units[i]));
    out = os::String(units.data(), count);
    return true;
}

// A coordinate from the server becomes map units only when it is a real angle.
bool toMapUnits(float degrees, float limit, int32_t& units)
{
    // The finite test is needed on its own, because a NaN compares false with the limit and would
    // get through.
    if (!std::isfinite(degrees) || std::fabs(degrees) > limit)
        return false;
    units = degreesToMapUnits(double(degrees));
    return true;
}

// The 16 packed value bytes of body version 3 and of the current conditions.
bool readPackedValues(os::ByteCursor& cursor, ForecastRecord& record)
{
    // This one check covers the reads below, which is why the result of readFloat can be ignored.
    if (!cursor.has(16))
        return false;
    record.valueA = cursor.u8();
    record.temperature = cursor.i8();
    record.pressure = cursor.u16();
    record.windSpeed = cursor.u8();
    record.windDirection = cursor.u16();
    record.valueF = cursor.u8();
    record.valueG = cursor.i8();
    record.thunderstorm = cursor.u8();
    record.cloudiness = cursor.u8();
    record.precipitationKind = cursor.u8();
    float amount = 0;
    readFloat(cursor, amount);
    // An infinite or NaN amount becomes 0, so the comparisons in weatherPictureName get a usable
    // number.
    record.precipitationAmount = std::isfinite(amount) ? amount : 0.0f;
    return true;
}

// The 24-byte naturally aligned value block of body versions 0 to 2.
bool readAlignedValues(os::ByteCursor& cursor, ForecastRecord& record)
{
    if (!cursor.has(24))
        return false;
    record.valueA = cursor.u32();
    record.temperature = cursor.i8();
    // Padding that puts the 16-bit pressure at offset 6; the skip after windSpeed likewise puts
    // windDirection at offset 10.
    cursor.skip(1);
    record.pressure = cursor.u16();
    record.windSpeed = cursor.u8();
    cursor.skip(1);
    record.windDirection = cursor.u16();
    record.valueF = cursor.u8();
    record.valueG = cursor.i8();
    record.thunderstorm = cursor.u8();
    record.cloudiness = cursor.u8();
    record.precipitationKind = cursor.u32();
    float amount = 0;
    readFloat(cursor, amount);
    record.precipitationAmount = std::isfinite(amount) ? amount : 0.0f;
    return true;
}

}  // namespace

namespace weatheranswer {

bool readAnswer(os::InputStream& stream, std::vector<uint8_t>& bytes, os::String& error)
{
    bytes.assign(8, 0);
    size_t have = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until the header is full; 0
    // means the stream ended early.
    while (have < 8) {
        const uint32_t n = stream.read(bytes.data() + have, uint32_t(8 - have));
        if (n == 0)
            return weatherFail(error, weatherBadSize);
        have += n;
    }
    const uint32_t length = littleEndian32(bytes.data());
    // Tested before the resize, so the announced length cannot demand more memory than
    // maxDataBytes plus the header.
    if (length > maxDataBytes)
        return weatherFail(error, weatherBadSize);
    bytes.resize(8 + size_t(length));
    while (have < bytes.size()) {
        const uint32_t n = stream.read(bytes.data() + have, uint32_t(bytes.size() - have));
        if (n == 0)
            return weatherFail(error, weatherBadSize);
        have += n;
    }
    // One more readable byte means the answer is longer than its header says.
    if (stream.readByte() >= 0)
        return weatherFail(error, weatherBadSize);
    return true;
}

bool checkAnswer(const uint8_t* bytes, size_t size, bool rejectEmpty, uint8_t highestVersion, os::String& error)
{
    if (size < 8)
        return weatherFail(error, weatherBadSize);
    const uint32_t length = littleEndian32(bytes);
    // The size test above keeps this subtraction from wrapping below zero.
    if (size - 8 != length || (rejectEmpty && length == 0))
        return weatherFail(error, weatherBadSize);
    // The checksum covers the data only, not the header that carries it.
    if (os::Crc32::compute(bytes + 8, length) != littleEndian32(bytes + 4))
        return weatherFail(error, weatherBadData);
    // A forecast answer of L = 0 and C = 0 passes the checksum but holds no version.
    if (length == 0)
        return weatherFail(error, weatherBadSize);
    if (bytes[8] > highestVersion)
        return weatherFail(error, weatherBadVersion);
    return true;
}

bool decodeForecast(const uint8_t* data, size_t size, Forecast& forecast, os::String& error)
{
    forecast.state = Forecast::forecast;
    forecast.periods.clear();
    os::ByteCursor cursor(data, size);
    uint8_t version = 0;
    // If there is no byte at all, version is still 0 and the size text is chosen.
    if (!cursor.tryU8(version) || version > highestForecastVersion)
        return weatherFail(error, version > highestForecastVersion ? weatherBadVersion : weatherBadSize);
    float longitude = 0;
    float latitude = 0;
    if (!readCountedText(cursor, forecast.name1049) || !readCountedText(cursor, forecast.name) ||
        !readFloat(cursor, longitude) || !readFloat(cursor, latitude))
        return weatherFail(error, weatherBadSize);
    if (!toMapUnits(longitude, 180, forecast.place.x) || !toMapUnits(latitude, 90, forecast.place.y))
        return weatherFail(error, weatherBadData);
    forecast.placeId = 0;
    // Versions 0 and 1 carry no place id, so it stays 0.
    if (version >= 2 && !cursor.tryU32(forecast.placeId))
        return weatherFail(error, weatherBadSize);
    uint8_t count = 0;
    if (!cursor.tryU8(count))
        return weatherFail(error, weatherBadSize);
    forecast.periods.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ForecastRecord record;
        os::String time;
        if (!readCountedText(cursor, time))
            return weatherFail(error, weatherBadSize);
        record.time = os::DateTime::fromIso8601(time);
        const bool read = version == 3 ? readPackedValues(cursor, record) : readAlignedValues(cursor, record);
        if (!read)
            return weatherFail(error, weatherBadSize);
        forecast.periods.push_back(record);
    }
    // Leftover bytes make the whole answer invalid, although forecast has been filled by then.
    if (!cursor.atEnd())
        return weatherFail(error, weatherBadSize);
    return true;
}

// Appends one forecast with a single record per place, stamped with now because the data holds no
// time. Places appended before a failure stay in out.
bool decodeCurrentConditions(const uint8_t* data, size_t size, const os::DateTime& now, size_t maxPlaces,
                             std::vector<std::unique_ptr<Forecast>>& out, os::String& error)
{
    os::ByteCursor cursor(data, size);
    uint8_t version = 0;
    if (!cursor.tryU8(version) || version > highestCurrentVersion)
        return weatherFail(error, version > highestCurrentVersion ? weatherBadVersion : weatherBadSize);
    // A place is latitude, longitude, place id and the 16 value bytes.
    constexpr size_t placeBytes = 4 + 4 + 4 + 16;
    uint32_t count = 0;
    // With 28 bytes per place, 280 remaining bytes allow at most 10 places. This also lets the
    // loop ignore the results of its reads.
    if (!cursor.tryU32(count) || count > cursor.remaining() / placeBytes)
        return weatherFail(error, weatherBadSize);
    for (uint32_t i = 0; i < count; ++i) {
        auto forecast = std::make_unique<Forecast>();
        forecast->state = Forecast::currentConditions;
        float latitude = 0;
        float longitude = 0;
        // Latitude comes first here, the reverse of the forecast layout.
        readFloat(cursor, latitude);
        readFloat(cursor, longitude);
        cursor.tryU32(forecast->placeId);
        ForecastRecord record;
        record.time = now;
        readPackedValues(cursor, record);
        if (!toMapUnits(longitude, 180, forecast->place.x) || !toMapUnits(latitude, 90, forecast->place.y))
            return weatherFail(error, weatherBadData);
        forecast->periods.push_back(record);
        // Places beyond the limit are still decoded and checked, then dropped. Entries already in
        // out on entry count towards maxPlaces.
        if (out.size() < maxPlaces)
            out.push_back(std::move(forecast));
    }
    if (!cursor.atEnd())
        return weatherFail(error, weatherBadSize);
    return true;
}

}  // namespace weatheranswer

// The first match wins: thunderstorm, then precipitation, then cloudiness. With a precipitation
// kind set, an amount of 0.1 and cloudiness 60, the rain is below 0.2 and the clouds decide,
// giving mb_weather_claudy.png.
const char16_t* weatherPictureName(const ForecastRecord& period)
{
    if (period.thunderstorm >= 50)
        return u"mb_weather_storm.png";
    if (period.precipitationKind != 0 && period.precipitationAmount >= 50)
        return u"mb_weather_cloudburst.png";
    if (period.precipitationKind != 0 && period.precipitationAmount >= 0.2f)
        return u"mb_weather_rain.png";
    if (period.cloudiness < 25)
        return u"mb_weather_clear.png";
    if (period.cloudiness < 50)
        return u"mb_weather_fair.png";
    if (period.cloudiness < 75)
        return u"mb_weather_claudy.png";
    return u"mb_weather_dull.png";
}

}
