/*
 * Keeps one heap object behind a file-local pointer; destroy() nulls it, so a later instance()
 * builds a fresh object.
 */
#include "os/sys/Bluetooth.h"

namespace os {

namespace {

Bluetooth* theBluetooth = nullptr;

}

Bluetooth& Bluetooth::instance()
{
    if (!theBluetooth)
        theBluetooth = new Bluetooth;
    return *theBluetooth;
}

void Bluetooth::destroy()
{
    delete theBluetooth;
    theBluetooth = nullptr;
}

Bluetooth::Bluetooth()
    : m_block(new uint8_t(0))
{
}

Bluetooth::~Bluetooth()
{
    delete m_block;
}

}
