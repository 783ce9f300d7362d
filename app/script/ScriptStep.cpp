/*
 * Works out how long map steps wait and where a script's results go, from the state the context
 * holds.
 */
#include "app/script/ScriptStep.h"

#include "app/script/ScriptTargets.h"
#include "os/io/FileSystem.h"
#include "os/core/Exception.h"

namespace script {

uint64_t ScriptContext::moveWait(uint64_t steps) const
{
    const ScriptMap* map = host.map();
    // Without a map only the delay counts: 1500 ms times 2 steps gives 3000.
    const uint64_t drawing = map ? map->lastDrawTime() : 0;
    return uint64_t(parameters.moveDelay) * steps + drawing;
}

os::Path ScriptContext::scriptFolder(const os::String& scriptName) const
{
    const os::Path folder(resultsFolder, scriptName);
    os::FileSystem::createDirectory(folder, true);
    if (!os::FileSystem::isDirectory(folder))
        throw os::IOException(os::String(u"Couldn't create directory: ").append(folder.text()));
    return folder;
}

}
