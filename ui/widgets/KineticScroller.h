#pragma once

#include <cstdint>

namespace ui {

class AnimationCounter;

// A decelerating motion of scrolling content: started with a speed, an optional distance
// and a friction applied once per 10 ms, it tells each repaint how many pixels to move.
// While it runs, its screen's animation counter (bound at construction) is raised, so the
// screen repaints continuously. Times are unsigned 32-bit tick differences, so a tick
// wrap at 2^32 gives an ordinary step.
class KineticScroller {
public:
    using TickSource = uint32_t (*)();

    // counter may be null (nothing is told); a null tick source reads os::tickCount.
    explicit KineticScroller(AnimationCounter* counter, TickSource ticks = nullptr);
    ~KineticScroller();
    KineticScroller(const KineticScroller&) = delete;
    KineticScroller& operator=(const KineticScroller&) = delete;

    // A negative speed moves backwards; distance 0 is no limit.
    void start(float speed, uint32_t distance, float friction);
    void stop();
    // The signed pixel delta to apply now; 0 when inactive or within 10 ms of the last step.
    int32_t step();

    bool isActive() const { return m_active != 0; }
    float speed() const { return m_speed; }
    uint32_t distance() const { return m_distance; }

private:
    uint32_t now() const;

    float m_speed = 0.0f;
    uint32_t m_distance = 0;
    float m_friction = 0.0f;
    float m_fraction = 0.0f;
    uint8_t m_direction = 0;
    uint8_t m_active = 0;
    uint32_t m_lastTick = 0;
    AnimationCounter* m_counter;
    TickSource m_ticks;
};

}  // namespace ui
