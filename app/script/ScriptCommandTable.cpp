/*
 * Maps command words to the command objects made for them and owns those objects until the table
 * goes. registerAll fills the map through add, and find then lends out pointers that callers must
 * not delete.
 */
#include "app/script/ScriptCommandTable.h"

#include "app/script/ScriptCommands.h"
#include "app/script/ScriptStep.h"

namespace script {

// wordCount has to grow with this list: a list shorter than the count would leave null pointers
// for registerAll to turn into strings.
const os::Char* const ScriptCommandTable::words[wordCount] = {
    u"sleep", u"move", u"zoom", u"dump", u"reset", u"dumpAll", u"resetAll", u"view3D", u"models3D", u"GPS",
    u"mapOrient", u"routeStart", u"routeGoTo", u"routeInsert", u"routeAdd", u"routeStop", u"useJams", u"updateJams",
    u"tapAndHold", u"releaseTap", u"customDraw", u"dumpScreen", u"drag", u"useRouting", u"useRouteType",
    u"routeUseUnpaved", u"routeUseToll", u"routeUseUTurns", u"routeUseFerry", u"vehicle", u"routeGuidance", u"menu",
    u"setLatFork", u"setLonFork", u"setDragValue", u"setMoveDelay",
};

ScriptCommandTable::~ScriptCommandTable()
{
    os::HashMap<os::String, ScriptCommand*>::Iterator it(m_commands);
    while (ScriptCommand** command = it.next())
        delete *command;
}

void ScriptCommandTable::registerAll(ScriptContext& context)
{
    for (const os::Char* word : words) {
        const os::String name(word);
        // A word that both factories refuse is skipped, so count() can stay below wordCount.
        ScriptCommand* command = createMapCommand(name, context);
        if (!command)
            command = createRouteCommand(name, context);
        if (command)
            add(name, command);
    }
}

bool ScriptCommandTable::add(const os::String& word, ScriptCommand* command)
{
    if (m_commands.find(word)) {
        // Ownership has already passed to the table, so the caller must not touch the command
        // after false.
        delete command;
        return false;
    }
    if (!m_commands.insert(word, command)) {
        delete command;
        return false;
    }
    return true;
}

ScriptCommand* ScriptCommandTable::find(const os::String& word) const
{
    ScriptCommand* const* command = m_commands.find(word);
    return command ? *command : nullptr;
}

}
