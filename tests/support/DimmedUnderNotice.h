#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdio>
#include <string>

namespace dimmedtest {

// Pixels of two screenshots (PNG files) checked with PIL: every pixel inside dimmed but
// outside plate must have its red, green and blue halved in after against before, and every
// pixel outside dimmed must be unchanged (unless outside is false). Returns the pixels that break this, and sets
// undimmed to the pixels of the plate that are not halved (the notice drawn undimmed).
// -1 when the check could not run.
inline long notHalvedUnderNotice(const std::string& python, const std::string& folder, const std::string& before,
                                 const std::string& after, const gfx::Rect& plate, const gfx::Rect& dimmed,
                                 long& undimmed, bool outside = true)
{
    undimmed = -1;
    const std::string script = folder + "/halved.py";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f)
        return -1;
    std::fprintf(f,
                 "import sys\n"
                 "from PIL import Image\n"
                 "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')\n"
                 "x0, y0, x1, y1, u0, v0, u1, v1 = map(int, sys.argv[3:11])\n"
                 "bad = 0; plate = 0\n"
                 "for y in range(a.height):\n"
                 "    for x in range(a.width):\n"
                 "        p = a.getpixel((x, y)); q = b.getpixel((x, y))\n"
                 "        if x0 <= x < x1 and y0 <= y < y1:\n"
                 "            plate += q != tuple(c >> 1 for c in p)\n"
                 "        elif u0 <= x < u1 and v0 <= y < v1:\n"
                 "            bad += q != tuple(c >> 1 for c in p)\n"
                 "        elif %s:\n"
                 "            bad += q != p\n"
                 "print(bad, plate)\n",
                 outside ? "True" : "False");
    std::fclose(f);
    const std::string command = python + " '" + script + "' '" + before + "' '" + after + "' " +
                                std::to_string(plate.minX) + " " + std::to_string(plate.minY) + " " +
                                std::to_string(plate.maxX) + " " + std::to_string(plate.maxY) + " " +
                                std::to_string(dimmed.minX) + " " + std::to_string(dimmed.minY) + " " +
                                std::to_string(dimmed.maxX) + " " + std::to_string(dimmed.maxY);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long bad = -1;
    if (std::fscanf(pipe, "%ld %ld", &bad, &undimmed) != 2)
        bad = -1;
    pclose(pipe);
    return bad;
}

}  // namespace dimmedtest
