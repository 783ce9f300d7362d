#pragma once

#include "host/HostObject.h"
#include "platform/host/IHostScreen.h"

namespace host {

class Desktop;
class FrameStore;
class ScreenSize;

// The phone's display: its size, and a copy of every presented frame.
class ScreenService : public HostObject<IHostScreen> {
public:
    ScreenService(const ScreenSize& size, FrameStore& frames, Desktop& desktop);

    HRESULT width(int32_t* pixels) override;
    HRESULT height(int32_t* pixels) override;
    HRESULT present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height) override;

private:
    const ScreenSize& m_size;
    FrameStore& m_frames;
    Desktop& m_desktop;
};

}
