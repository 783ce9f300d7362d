#pragma once

#include "os/core/Vector.h"

// The objects that want to hear about incoming text messages (not owned). Application
// thread only.
class TextMessageListeners {
public:
    // The list, created empty on first use.
    static TextMessageListeners& instance();
    // Frees the list; the next use creates a new one.
    static void destroy();

    // Appends the object; one added twice in a row is kept once.
    void add(void* object);
    // Erases the first occurrence, when there is one.
    void remove(void* object);

    uint32_t count() const { return m_objects.size(); }
    void* at(uint32_t index) const { return m_objects[index]; }

private:
    os::Vector<void*> m_objects;
};
