#pragma once

// Pictures painted by a test, written as PNG by the host's writer and compared with a
// reviewed picture by ImageMagick's compare.

#include "gfx/Canvas.h"
#include "host/Frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace goldenpicture {

inline std::string writeFrame(const os::Canvas& canvas, const std::string& path)
{
    host::Frame frame;
    frame.width = canvas.width();
    frame.height = canvas.height();
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            frame.pixels.push_back(canvas.row(y)[x] & 0x00FFFFFF);
    std::string error;
    EXPECT_TRUE(host::writePng(path, frame, error)) << error;
    return path;
}

// The number of differing pixels by ImageMagick, -1 when it could not compare.
inline long differingPixels(const std::string& a, const std::string& b)
{
    std::string command = "compare -metric AE '" + a + "' '" + b + "' null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[256] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    buffer[n] = 0;
    pclose(pipe);
    char* end = nullptr;
    long value = std::strtol(buffer, &end, 10);
    return end == buffer ? -1 : value;
}

// Writes the canvas to the scratch path and expects it to equal the reviewed picture, pixel
// for pixel; with KESTRUN_UPDATE_GOLDEN set the painted picture becomes the reviewed one.
inline void expectReviewed(const os::Canvas& canvas, const std::string& scratch, const std::string& golden)
{
    const std::string painted = writeFrame(canvas, scratch);
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(differingPixels(painted, golden), 0) << golden;
}

}  // namespace goldenpicture
