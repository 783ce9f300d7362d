#pragma once

namespace os {

// Told by the host, on its own thread, that a buffer handed to its sound output has played.
class SoundCompletionListener {
public:
    virtual ~SoundCompletionListener() = default;

    virtual void playStopped() = 0;
};

}  // namespace os
