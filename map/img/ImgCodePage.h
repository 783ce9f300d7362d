#pragma once

#include "os/core/String.h"

#include <cstdint>

// The 8-bit label texts of IMG maps in the code page the file names: 65001 is UTF-8,
// 1250 to 1258 the Windows code pages; any other value means the interface locale's
// ANSI code page.
namespace imgtext {

// Whether the code page is one of the Windows pages read through the system's tables.
bool isWindowsCodePage(uint32_t codePage);

// Converts count bytes. Bytes a Windows page leaves undefined stand for the C1 control
// of the same value. A UTF-8 sequence cut at the end of the bytes is left out.
void decode(os::String& out, uint32_t codePage, const uint8_t* bytes, uint32_t count);

}
