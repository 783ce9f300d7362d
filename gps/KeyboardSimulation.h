#pragma once

#include "gps/GpsSource.h"
#include "os/sys/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The simulated vehicle that keys drive: it starts at a given place (the map's centre),
// moves at a speed and course that the key operations change, and reports a simulated fix
// three times a second through its source. The key operations run on the application
// thread, the movement on the simulation thread; the state they share is atomic.
class KeyboardSimulation : public os::WorkerThread {
public:
    // The key codes of the map screen's five key actions (the low byte of a key word).
    enum KeyCode : uint16_t {
        keyToggleFix = 13,
        keyTurnLeft = 37,
        keyFaster = 38,
        keyTurnRight = 39,
        keySlower = 40,
    };
    static constexpr uint32_t reportInterval = 333;
    // Degrees of latitude per metre, as the movement counts them.
    static constexpr float degreesPerMetre = 360.0f / 40000000.0f;

    struct Place {
        float latitude = 0;
        float longitude = 0;
    };
    using PlaceSource = std::function<Place()>;

    // The start place is asked for at every start of the source (application thread).
    KeyboardSimulation(GpsSource& source, PlaceSource start);
    ~KeyboardSimulation() override;

    // Each answers whether the simulation thread runs; the state changes either way.
    bool faster();
    bool slower();
    bool turnRight();
    bool turnLeft();
    bool toggleFix();
    // A key word as the dispatcher delivers it (command << 8 | key): the operation of its
    // key, or false for other keys and while the thread does not run.
    bool onKeyAction(uint16_t keyWord);
    // Started and not asked to stop.
    bool isRunning() const { return isActive() && !isStopRequested(); }

    // One step of the movement over dt seconds and its report (the thread's loop body;
    // tests call it directly).
    void step(float dt);
    // Back to the start place, standing, facing north, fixes on.
    void restart();
    // Asks for the start place; called before the thread starts, and by tests.
    void setStartPlace();
    // The status each step reports; set before the thread starts.
    void setStatusText(const os::String& text) { m_statusText = text; }

    float speed() const { return m_speed.load(); }
    float course() const { return m_course.load(); }
    float latitude() const { return m_latitude.load(); }
    float longitude() const { return m_longitude.load(); }
    bool fixOn() const { return m_fixOn.load(); }

protected:
    void run() override;

private:
    GpsSource& m_source;
    PlaceSource m_start;
    std::atomic<bool> m_fixOn{true};
    std::atomic<float> m_course{0};
    std::atomic<float> m_speed{0};
    std::atomic<float> m_latitude{0};
    std::atomic<float> m_longitude{0};
    // Touched by the simulation thread only (and before it starts).
    bool m_lastFixOn = true;
    os::String m_statusText{u"Simulation by keyboard."};
    Place m_startPlace;
};

// The source "Simulation by keyboard" (kind 4): start runs the simulation, stop ends it
// and reports the lost connection.
class KeyboardSimulationSource : public GpsSource {
public:
    explicit KeyboardSimulationSource(KeyboardSimulation::PlaceSource start);
    ~KeyboardSimulationSource() override;

    os::String name() override { return os::String(u"Simulation by keyboard"); }
    void start(GpsHub* hub) override;
    void stop() override;

    KeyboardSimulation& simulation() { return m_simulation; }

private:
    KeyboardSimulation m_simulation;
};

// Offers the keyboard simulation to the hub, so that kind 4 of the GpsSource setting
// finds a source.
class KeyboardSimulationProvider : public GpsSourceProvider {
public:
    explicit KeyboardSimulationProvider(KeyboardSimulation::PlaceSource start);
    GpsSource* source() override { return &m_source; }
    KeyboardSimulation& simulation() { return m_source.simulation(); }

private:
    KeyboardSimulationSource m_source;
};
