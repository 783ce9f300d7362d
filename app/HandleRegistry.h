#pragma once

#include "os/core/HashMap.h"
#include "os/core/Mutex.h"

#include <atomic>
#include <cstdint>

// Hands out 32-bit handles for program objects that the host holds and passes back (input,
// sound and location listeners, contact processors, the contacts wrapper). A pointer does
// not fit in 32 bits, and a host may pass back any value, so every handle that comes back
// is checked: an unknown, stale or mistyped handle finds nothing. A handle is never reused
// while its object is registered, and is refused once removed. Safe on any thread.
class HandleRegistry {
public:
    // What a handle refers to; a handle is only found under the kind it was added with.
    enum class Kind : uint8_t {
        EventListener,     // os::HostEventListener
        SoundCompletion,   // SoundCompletionListener
        LocationListener,  // HostLocationListener
        ContactProcessor,  // ContactProcessor
        ContactsCaller,    // HostContacts
    };

    // Handle 0 stands for no object.
    static constexpr uint32_t none = 0;

    HandleRegistry();
    ~HandleRegistry();
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // The process-wide registry.
    static HandleRegistry& instance();

    // A new handle for the object; none for a null object or when memory runs out. The
    // object must be passed as the exact type its kind names (not as a derived class).
    uint32_t add(void* object, Kind kind);
    // Refuses the handle from now on and waits until calls through it on other threads have
    // ended, so that the object may be destroyed afterwards. Unknown handles are ignored.
    void remove(uint32_t handle);
    // Whether the handle is registered with that kind.
    bool contains(uintptr_t handle, Kind kind);

    // Keeps the object of a handle registered (remove waits) while it is in use. object()
    // is null when the handle is unknown, stale, of another kind, or does not fit 32 bits.
    // Uses may nest to any depth; each ends on the thread that began it.
    class Use {
    public:
        Use(HandleRegistry& registry, uintptr_t handle, Kind kind);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        void* object() const { return m_object; }
        template <typename T>
        T* as() const
        {
            return static_cast<T*>(m_object);
        }

    private:
        friend class HandleRegistry;

        HandleRegistry& m_registry;
        uint32_t m_handle = none;
        void* m_object = nullptr;
        // The next outer use in progress on this thread, however deep they nest.
        Use* m_outer = nullptr;
    };

private:
    struct Entry {
        void* object;
        Kind kind;
        // Calls in progress through this handle.
        uint32_t users;
        bool removed;
    };

    // How many uses of the handle are in progress on the calling thread.
    uint32_t usesOnThisThread(uint32_t handle) const;
    void* acquire(uintptr_t handle, Kind kind, uint32_t& acquired);
    void release(uint32_t handle);

    os::Mutex m_lock;
    os::HashMap<uint32_t, Entry> m_entries;
    uint32_t m_next = 1;
};

// Registers an object for as long as the registration lives.
class HandleRegistration {
public:
    HandleRegistration() = default;
    ~HandleRegistration() { reset(); }
    HandleRegistration(const HandleRegistration&) = delete;
    HandleRegistration& operator=(const HandleRegistration&) = delete;

    // Registers the object in place of the previous one (whose handle is removed first); a
    // null object only removes. Returns the new handle.
    uint32_t reset(void* object, HandleRegistry::Kind kind);
    void reset();
    // Safe to read on any thread.
    uint32_t handle() const { return m_handle.load(); }

private:
    std::atomic<uint32_t> m_handle{HandleRegistry::none};
};
