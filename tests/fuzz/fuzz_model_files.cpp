#include "FuzzSupport.h"

#include "map/ModelIndex.h"

#include <cstddef>
#include <cstdint>

// The first byte chooses: even, the rest is a model file, parsed; odd, the rest is a model
// index, opened, and every model read with its file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool asIndex = data[0] & 1;
    ++data;
    --size;
    if (!asIndex) {
        const os::String path = fuzz::writeDeviceFile("fuzz.q3o", data, size);
        std::vector<ModelRecord> models;
        if (ModelIndex::parseModelFile(os::Path(path), models) == models.empty())
            fuzz::fail("a parsed model file without models");
        return 0;
    }
    const os::String path = fuzz::writeDeviceFile("models.qmi", data, size);
    const os::Path folder = os::Path(path).parentPath();
    ModelIndex index(folder);
    if (ModelList* list = index.list()) {
        list->loadFileTable();
        ModelRecord record;
        for (uint32_t i = 0; i < list->count() && i < 100000; ++i)
            list->readModel(i, record, true);
        if (list->readModel(list->count(), record, false))
            fuzz::fail("a model read past the count");
    }
    return 0;
}
