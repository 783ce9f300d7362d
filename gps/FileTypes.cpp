/*
 * Lists the file kinds the program opens and passes them one by one to a FileAssociations object.
 * The base class's associate does nothing, so registration has an effect only through a class that
 * overrides it.
 */
#include "gps/FileTypes.h"

FileAssociations::~FileAssociations() = default;

void FileAssociations::associate(const os::String&, const os::String&, const os::String&, const os::String&) {}

namespace filetypes {

const ProgramFileType table[] = {
    {u"img", u"imgfile", u"IMG map"},
    {u"qm2", u"qm2file", u"Kestrun map"},
    {u"qm3", u"qm3file", u"Kestrun atlas"},
    {u"qm7", u"qm7file", u"Kestrun atlas"},
    {u"qtx", u"qtxfile", u"Kestrun map"},
};

} // namespace filetypes

const ProgramFileType* programFileTypes(uint32_t& count)
{
    // Computed from the table, so a new row is registered without another change.
    count = uint32_t(sizeof(filetypes::table) / sizeof(filetypes::table[0]));
    return filetypes::table;
}

void registerFileTypes(FileAssociations& associations, const os::String& applicationPath)
{
    uint32_t count = 0;
    const ProgramFileType* types = programFileTypes(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The table stores extensions without the dot: "img" is passed on as ".img".
        os::String extension(u".");
        extension.append(os::String(types[i].extension));
        associations.associate(extension, os::String(types[i].key), os::String(types[i].title), applicationPath);
    }
}
