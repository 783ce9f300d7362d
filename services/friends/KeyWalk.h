#pragma once

#include <cstddef>
#include <vector>

namespace friends {

// A view's walk over a map: the keys are taken at the first step, and each step gives the
// entry of the next key that is still there, so that a change made through the component
// while its view lives (on the same thread) leaves the walk valid.
template <typename Key>
class KeyWalk {
public:
    template <typename Map, typename Find>
    auto next(const Map& map, Find find) -> decltype(find(Key()))
    {
        if (!m_started) {
            m_started = true;
            m_keys.reserve(map.size());
            for (const auto& entry : map)
                m_keys.push_back(entry.first);
        }
        while (m_next < m_keys.size()) {
            if (auto found = find(m_keys[m_next++]))
                return found;
        }
        return nullptr;
    }

private:
    bool m_started = false;
    std::vector<Key> m_keys;
    size_t m_next = 0;
};

}
