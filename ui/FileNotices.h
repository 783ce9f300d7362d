#pragma once

#include "os/core/String.h"
#include "os/formats/SettingsFile.h"
#include "os/io/FileFault.h"
#include "os/io/Path.h"

namespace ui {

// The texts that tell the user about one of their files that could not be taken as it
// stands. Each names the file and the fault; the damaged one also says where a copy of
// what the file held was kept. Formats are translated as the message boxes' are.
os::String missingFileText(const os::Path& path);
os::String unreadableFileText(const os::Path& path, const os::String& cause);
// copy: the ".bad" copy (empty when none could be made).
os::String damagedFileText(const os::Path& path, const os::String& fault, const os::Path& copy);
// Of the three, by the fault found (damaged with no copy for a damaged one).
os::String fileFaultText(os::FileFault fault, const os::Path& path, const os::String& cause);

// The settings file's problem found by its first load, with what was done about it; empty
// when there was none.
os::String settingsProblemText(const os::SettingsFile::LoadProblem& problem);

}  // namespace ui
