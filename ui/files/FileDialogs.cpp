/*
 * Wraps modal FileBrowser dialogs in plain functions that hand back a path. Open and save turn
 * file types into filters first, and an empty type list ends them before a dialog is shown; the
 * folder dialogs take their filters ready made. The browser lives on the stack while runBrowser
 * shows it, and its result is copied out only after an accept.
 */
#include "ui/files/FileDialogs.h"

#include "map/ProbedFileType.h"
#include "os/text/Translator.h"
#include "ui/Application.h"
#include "ui/files/FileBrowser.h"
#include "ui/forms/TextInputField.h"

namespace files {

namespace {

// The list's types in list order; false for an empty list.
bool collectFileTypes(const FileTypeList& types, os::Vector<const FileType*>& out)
{
    for (uint32_t i = 0; i < types.count(); ++i) {
        if (const FileType* type = types.at(i))
            out.push_back(type);
    }
    return !out.empty();
}

void appendFileType(os::Vector<FileFilter>& filters, const os::String& name, const os::String& pattern,
                    const os::String& extension)
{
    filters.push_back(FileFilter(name, pattern, extension));
}

// "All formats" first, then each type with a pattern once, in first-seen order.
os::Vector<FileFilter> buildOpenFilters(const os::Vector<const FileType*>& types)
{
    os::Vector<const FileType*> kept;
    for (const FileType* type : types) {
        uint32_t index;
        // Types are compared by pointer, so a type listed twice appears once, while two types
        // sharing a pattern both stay.
        if (!type->pattern().isEmpty() && !kept.indexOf(type, index))
            kept.push_back(type);
    }
    os::Vector<FileFilter> filters;
    appendFileType(filters, os::String(u"All formats"), os::String(), os::String());
    for (const FileType* type : kept)
        filters.push_back(FileFilter(*type));
    return filters;
}

// Nothing is added or dropped here, so a filter's index is also its type's index in the collected
// list.
os::Vector<FileFilter> buildSaveFilters(const os::Vector<const FileType*>& types)
{
    os::Vector<FileFilter> filters;
    for (const FileType* type : types)
        filters.push_back(FileFilter(*type));
    return filters;
}

// runModal returns once the dialog has ended, so accepted() can be read straight after. Having no
// application counts as a cancel.
bool runBrowser(FileBrowser& browser)
{
    os::Application* application = os::Application::instance();
    if (!application)
        return false;
    application->runModal(&browser);
    return browser.accepted();
}

// path is the starting point and is overwritten only after an accept, so a cancel leaves the
// caller's value.
bool runOpenBrowser(const os::String& purpose, const os::Vector<FileFilter>& filters, os::String& path)
{
    FileBrowser browser(FileBrowserMode::OpenFile, purpose, filters, path, 0);
    if (!runBrowser(browser))
        return false;
    path = browser.resultPath().text();
    return true;
}

bool runSaveBrowser(const os::String& purpose, const os::Vector<FileFilter>& filters, os::String& path,
                    int32_t initialIndex, int32_t& chosenIndex)
{
    FileBrowser browser(FileBrowserMode::SaveFile, purpose, filters, path, initialIndex);
    if (!runBrowser(browser))
        return false;
    path = browser.resultPath().text();
    chosenIndex = browser.resultFilterIndex();
    return true;
}

}  // namespace

// The extension comes from description(), and a null type name becomes an empty name.
FileFilter::FileFilter(const FileType& type)
    : name(type.typeName() ? os::String(type.typeName()) : os::String())
    , pattern(type.pattern())
    , extension(type.description())
{
}

os::String forbiddenFileNameCharacters()
{
    return ui::TextInputField::fileNameDisabledChars();
}

bool showOpenFileDialog(const os::String& purpose, os::String& path, const FileTypeList& types)
{
    os::Vector<const FileType*> collected;
    if (!collectFileTypes(types, collected))
        return false;
    return runOpenBrowser(purpose, buildOpenFilters(collected), path);
}

FileType* showSaveFileDialog(const os::String& purpose, os::String& path, const FileTypeList& types,
                             const FileType* defaultType)
{
    os::Vector<const FileType*> collected;
    if (!collectFileTypes(types, collected))
        return nullptr;
    int32_t initialIndex = 0;
    if (defaultType) {
        uint32_t index;
        // A default missing from the list gives an index one past the end, which the browser turns
        // into 0 unless the purpose has a remembered type: for three types, 3 becomes 0.
        initialIndex = collected.indexOf(defaultType, index) ? int32_t(index) : int32_t(collected.size());
    }
    int32_t chosen = 0;
    if (!runSaveBrowser(purpose, buildSaveFilters(collected), path, initialIndex, chosen))
        return nullptr;
    return chosen >= 0 && uint32_t(chosen) < collected.size() ? types.at(uint32_t(chosen)) : nullptr;
}

bool showCreateAtlasDialog(const os::Vector<FileFilter>& mapTypes, const os::Vector<FileFilter>& atlasTypes,
                           os::String& folder)
{
    // Cleared before the dialog runs, so a cancel leaves the caller with an empty folder, unlike
    // open and save.
    folder = os::String();
    CreateAtlasDialog dialog(mapTypes, atlasTypes, folder);
    if (!runBrowser(dialog))
        return false;
    folder = dialog.resultPath().text();
    return true;
}

// Both variants use the same purpose and so share one remembered folder.
bool selectFolder(const os::Vector<FileFilter>& filters, os::String& folder, bool writable)
{
    folder = os::String();
    FileBrowser browser(writable ? FileBrowserMode::OpenWritableFolder : FileBrowserMode::OpenFolder,
                        os::String(u"folderBrowser"), filters, folder, 0);
    if (!runBrowser(browser))
        return false;
    folder = browser.resultPath().text();
    return true;
}

}  // namespace files
