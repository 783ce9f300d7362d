#pragma once

#include "map/MapFormatRegistry.h"

#include <cstdint>

// An atlas index whose maps' format word is below 19 (or, for format 19, equal to it).
class AtlasFormatDetector : public MapFormatDetector {
public:
    explicit AtlasFormatDetector(bool format19) : m_format19(format19) {}
    bool probe(os::InputStream* stream) override;

private:
    bool m_format19;
};

// A container file of at least 12 bytes whose version is at most the limit.
class AtlasContainerDetector : public MapFormatDetector {
public:
    explicit AtlasContainerDetector(uint32_t versionLimit) : m_versionLimit(versionLimit) {}
    bool probe(os::InputStream* stream) override;

private:
    uint32_t m_versionLimit;
};

// Puts the four atlas formats at the head of the registry: the index of format-18 and of
// format-19 maps, the "*.qm3" and the "*.qm7" container.
void registerAtlasFormats(MapFormatRegistry& registry);
