#include "FuzzSupport.h"

#include "os/net/TlsCertificates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// The certificate files a user names: the CA file of the services connection (the
// ServicesCaFile setting) and a client certificate with its key. The input's first two bytes
// give the length of the CA file's part; the rest is split in half into the certificate
// file and the key file. The CA file read from its path and the same bytes handed over
// directly must give the same chain.
namespace {

std::string writeFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = fuzz::deviceRoot() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out)
        fuzz::fail("cannot write the input file");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    const size_t caLength = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const uint8_t* ca = data + 2;
    const uint8_t* rest = ca + caLength;
    const size_t restLength = size - 2 - caLength;

    const std::string caPath = writeFile("ca.pem", ca, caLength);
    os::TlsCaChain fromFile;
    const bool fileAdded = fromFile.addFile(caPath.c_str());
    os::TlsCaChain fromBytes;
    const bool bytesAdded = fromBytes.addBytes(ca, uint32_t(caLength));
    if (fileAdded != bytesAdded || fromFile.count() != fromBytes.count())
        fuzz::fail("a CA file and its bytes give different chains");
    // A second file adds to what the chain holds.
    if (fileAdded && (!fromFile.addFile(caPath.c_str()) || fromFile.count() < 2 * fromBytes.count()))
        fuzz::fail("a CA file added twice does not add its certificates again");

    const size_t half = restLength / 2;
    const std::string certificatePath = writeFile("own.crt", rest, half);
    const std::string keyPath = writeFile("own.key", rest + half, restLength - half);
    os::TlsOwnCertificate own;
    const bool loaded = own.loadFiles(certificatePath.c_str(), keyPath.c_str());
    if (loaded != own.isLoaded())
        fuzz::fail("a client certificate's load and its state disagree");
    // A path that names no file, and one that names a folder.
    os::TlsCaChain missing;
    if (missing.addFile((fuzz::deviceRoot() + "/none.pem").c_str()) || missing.addFile(fuzz::deviceRoot().c_str()))
        fuzz::fail("a missing CA file or a folder was taken");
    return 0;
}
