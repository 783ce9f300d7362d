/*
 * Walks a host listing one entry at a time: begin, then next until it returns false, with isFile
 * asking about the entry that next has just delivered.
 */
#include "app/HostDirectoryLister.h"

#include "app/BstrHolder.h"

void HostDirectoryLister::begin(const os::String& pattern, bool flag)
{
    if (!host() || pattern.isEmpty())
        return;
    BstrHolder patternString = BstrHolder::checked(pattern);
    host()->begin(patternString.get(), flag ? 1 : 0);
}

bool HostDirectoryLister::next(os::String& name)
{
    name.clear();
    if (!host())
        return false;
    BOOL found = 0;
    BstrHolder entry;
    // A successful call that leaves found at 0 marks the end; a failed call ends the listing in
    // the same way.
    if (failed(host()->next(&found, entry.out())) || !found)
        return false;
    name = entry.toString();
    return true;
}

bool HostDirectoryLister::isFile()
{
    BOOL file = 0;
    if (!host() || failed(host()->isFile(&file)))
        return false;
    return file != 0;
}
