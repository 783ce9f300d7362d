/*
 * Puts together the messages about files that are missing, unreadable or damaged, sentence by
 * sentence. Each format goes through translatedFormat, which returns the English one when a
 * translation's directives differ, so the arguments passed here fit whichever text is used.
 */
#include "ui/FileNotices.h"

#include "ui/MessageBox.h"

namespace ui {

os::String missingFileText(const os::Path& path)
{
    return os::String::format(translatedFormat(u"File %ls was not found.").c_str(), path.text());
}

os::String unreadableFileText(const os::Path& path, const os::String& cause)
{
    return os::String::format(translatedFormat(u"File %ls cannot be read (%ls).").c_str(), path.text(),
                              cause.c_str());
}

os::String damagedFileText(const os::Path& path, const os::String& fault, const os::Path& copy)
{
    os::String text =
        os::String::format(translatedFormat(u"File %ls is damaged (%ls).").c_str(), path.text(), fault.c_str());
    // An invalid path means that no copy was made, and the sentence about it is left out.
    if (copy.isValid()) {
        text.append(u' ');
        text.append(os::String::format(translatedFormat(u"A copy of it was kept as %ls.").c_str(), copy.text()));
    }
    return text;
}

os::String fileFaultText(os::FileFault fault, const os::Path& path, const os::String& cause)
{
    switch (fault) {
    case os::FileFault::missing: return missingFileText(path);
    case os::FileFault::unreadable: return unreadableFileText(path, cause);
    // Takes each fault without a case of its own. The empty path keeps the sentence about a copy
    // out.
    default: return damagedFileText(path, cause, os::Path());
    }
}

os::String settingsProblemText(const os::SettingsFile::LoadProblem& problem)
{
    if (problem.fault == os::FileFault::none)
        return os::String();
    const bool unreadable = problem.fault == os::FileFault::unreadable;
    os::String text = unreadable ? unreadableFileText(problem.path, problem.cause)
                                 : damagedFileText(problem.path, problem.cause, problem.copy);
    text.append(u' ');
    // A backup decides the sentence whatever the fault was. An unreadable file with a backup thus
    // gives three sentences: it cannot be read, the settings came from the backup, and changes are
    // not saved.
    if (problem.backupUsed.isValid())
        text.append(os::String::format(translatedFormat(u"The settings were taken from %ls.").c_str(),
                                       problem.backupUsed.text()));
    else if (unreadable)
        text.append(translatedFormat(u"The program starts with its first settings."));
    else
        text.append(translatedFormat(u"The settings it still held were taken."));
    if (unreadable) {
        text.append(u' ');
        text.append(translatedFormat(u"Changes are not saved over the file in this run."));
    }
    return text;
}

}  // namespace ui
