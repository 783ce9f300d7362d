#pragma once

#include "map/MapFormatRegistry.h"

#include <cstdint>

// The detector of one own map class: the header test with the versions, layered word and
// flag bits that the class demands.
class OwnMapDetector : public MapFormatDetector {
public:
    // In registration order.
    enum Kind : uint32_t {
        version14,
        version16,
        version18,
        version19,
        spatialTree,
        layered18,
        layered19,
        routingData,
    };
    static constexpr uint32_t kindCount = 8;

    explicit OwnMapDetector(Kind kind) : m_kind(kind) {}
    bool probe(os::InputStream* stream) override;
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
