/*
 * Builds the exception message texts: the end-of-stream one is fixed, the other two are translated
 * and then filled with the stored file name.
 */
#include "os/io/IOExceptions.h"

#include "os/text/Translator.h"

namespace os {

String EOFException::message() const
{
    return String(u"EOF IO exception");
}

FileNotFoundException::FileNotFoundException(const String& fileName) : m_fileName(fileName)
{
}

String FileNotFoundException::message() const
{
    String text = Translator::instance().translate(u"File \"%ls\" not found IO exception", nullptr);
    // The name goes in after translation, so the text handed to the translator is the same for
    // every file.
    return String::format(text.c_str(), m_fileName);
}

OutOfFreeSpaceIOException::OutOfFreeSpaceIOException(const String& fileName) : m_fileName(fileName)
{
}

String OutOfFreeSpaceIOException::message() const
{
    String text = Translator::instance().translate(u"Out of free space IO exception on file [%ls]", nullptr);
    return String::format(text.c_str(), m_fileName);
}

}
