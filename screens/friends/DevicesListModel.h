#pragma once

#include "screens/friends/FriendsRowListModel.h"

#include <cstdint>

class PositionFilter;

namespace friends {

class FriendsDevice;

// A row of the devices page: a device of one user with its last place; the device this
// program runs on counts as online and says so instead of its place.
class DeviceRow : public FriendsRow {
public:
    explicit DeviceRow(ImageCache& cache)
        : m_cache(cache)
    {
    }

    void assign(FriendsDevice& device, bool isCurrent);
    os::String description() const override;
    void paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t rowState, bool measure) override;

    bool isCurrent = false;

private:
    ImageCache& m_cache;
};

// The devices of one user (a friend or the own account) in the device order: online ones
// first, nearer or exact positions before the others, offline ones by the age of their
// place, else by name. The own position for the order comes from the filter (none when
// null).
class DevicesListModel : public FriendsRowListModel {
public:
    DevicesListModel(FriendsService& service, ImageCache& cache, uint32_t userId, const PositionFilter* filter);
    ~DevicesListModel() override;

    void reload() override;
    // The id of the device in the current row; false past the last row.
    bool currentDeviceId(int64_t& id) const;
    uint32_t userId() const { return m_userId; }

private:
    uint32_t m_userId;
    const PositionFilter* m_filter;
};

}  // namespace friends
