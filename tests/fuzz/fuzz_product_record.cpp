#include "FuzzSupport.h"

#include "map/CannotResolveException.h"
#include "map/CompoundRecord.h"
#include "map/atlas/indexer/MapDependencyResolver.h"
#include "map/atlas/indexer/ProductRecord.h"
#include "os/io/ByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A product record as a container stores it, then the resolver over it, a second record
// read from the rest of the input and a copy of the first under another version.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::ByteCursor cursor(data, size);
    CompoundRecord first;
    if (!readProductRecord(first, cursor))
        return 0;
    CompoundRecord second;
    readProductRecord(second, cursor);
    CompoundRecord copy = first;
    copy.versionMinor += 1;
    std::vector<const CompoundRecord*> products{&first, &second, &copy};
    MapDependencyResolver resolver(products);
    try {
        resolver.resolve();
    } catch (const CannotResolveException&) {
        return 0;
    }
    for (const CompoundRecord* p : products)
        resolver.isLoaded(p);
    return 0;
}
