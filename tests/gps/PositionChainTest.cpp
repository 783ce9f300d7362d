/*
 * Checks the start of the position chain: the transition the processor reports after each fix, and
 * the record the filter builds for each query.
 */
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"

#include <gtest/gtest.h>

namespace positionchaintest {

TEST(PositionChainTest, FixTransitions)
{
    GpsPositionProcessor processor;
    // The order matters, because each transition depends on the fix before it. The first fix
    // without a position counts as followed, not lost, since none was held yet.
    const std::pair<bool, uint32_t> fixes[] = {
        {false, GpsPositionProcessor::positionFollowed}, {true, GpsPositionProcessor::positionAcquired},
        {true, GpsPositionProcessor::positionFollowed},  {false, GpsPositionProcessor::positionLost},
        {false, GpsPositionProcessor::positionFollowed}, {true, GpsPositionProcessor::positionAcquired},
    };
    for (const auto& [hasPosition, transition] : fixes) {
        processor.recordFix(hasPosition);
        EXPECT_EQ(processor.fixTransition, transition);
    }
}

TEST(PositionChainTest, CurrentPositionIsRebuiltPerCall)
{
    PositionFilter filter;
    FilteredPosition latest;
    latest.x = 10;
    latest.y = -20;
    latest.height = 512;
    latest.direction = 45.5f;
    latest.flags = FilteredPosition::validPosition | FilteredPosition::validDirection;
    filter.setPosition(latest);
    const FilteredPosition& plain = filter.currentPosition(0);
    EXPECT_EQ(plain.x, 10);
    EXPECT_EQ(plain.y, -20);
    EXPECT_EQ(plain.height, 0);
    EXPECT_EQ(plain.flags, latest.flags);
    // Height depends on the mask: 512 is stored, yet mask 0 answers 0. The last query repeats mask
    // 0 to show that no height lingers.
    EXPECT_EQ(filter.currentPosition(0xFFFFFFFFu).height, 512);
    EXPECT_EQ(filter.currentPosition(FilteredPosition::wantRouteHeight).direction, 45.5f);
    EXPECT_EQ(filter.currentPosition(0).height, 0);
}

}  // namespace positionchaintest
