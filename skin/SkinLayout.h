#pragma once

#include "os/core/Relocatable.h"
#include "skin/PackageEntry.h"

#include <cstdint>

// One layout folder of a skin package ("%dx%dx%d", with its "night" subfolder).
struct SkinLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t resolution = 0;
    bool usable = false;
    PackageEntry dayStyle;
    PackageEntry nightStyle;
    PackageEntry patternStrip;
};

template <>
struct os::IsRelocatable<SkinLayout> : std::true_type {};
