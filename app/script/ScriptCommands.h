#pragma once

#include "os/core/String.h"

namespace script {

class ScriptCommand;
class ScriptContext;

// The commands of one word, or null for a word of the other family: the map, view, input,
// screen and parameter commands, and the route, traffic and data-field commands.
ScriptCommand* createMapCommand(const os::String& word, ScriptContext& context);
ScriptCommand* createRouteCommand(const os::String& word, ScriptContext& context);

}
