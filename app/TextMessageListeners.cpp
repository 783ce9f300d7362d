/*
 * Keeps one process-wide list of object pointers, made on demand.
 */
#include "app/TextMessageListeners.h"

namespace {

TextMessageListeners* listenersInstance = nullptr;

}

TextMessageListeners& TextMessageListeners::instance()
{
    if (!listenersInstance)
        listenersInstance = new TextMessageListeners();
    return *listenersInstance;
}

void TextMessageListeners::destroy()
{
    delete listenersInstance;
    // Reset so that instance() builds a new list instead of returning the freed one.
    listenersInstance = nullptr;
}

void TextMessageListeners::add(void* object)
{
    m_objects.push_back(object);
    // Adding A, B, A keeps all three entries, so A then takes two removes.
    m_objects.removeAdjacentDuplicates();
}

void TextMessageListeners::remove(void* object)
{
    uint32_t index;
    if (m_objects.indexOf(object, index))
        m_objects.erase(index);
}
