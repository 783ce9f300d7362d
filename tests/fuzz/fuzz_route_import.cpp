#include "FuzzSupport.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "nav/ActiveRouteFile.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"
#include "screens/routes/RouteExchange.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every listed item chosen, reversed on odd sizes.
class EveryItem : public routes::RouteSelection {
public:
    EveryItem(uint32_t count, bool reverse)
        : m_count(count)
        , m_reverse(reverse)
    {
    }
    bool isSelected(uint32_t) const override { return true; }
    bool reverse() const override { return m_reverse; }
    uint32_t count() const override { return m_count; }

private:
    uint32_t m_count;
    bool m_reverse;
};

}  // namespace

// The bytes as a route import reads a chosen file: recognised by the import list's
// detectors, the items listed as the import dialog lists them, and all of them read into
// one plan. Readers end on their own; a plan holds only the points read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using exchange::ExchangeFormatRegistry;
    os::OwnedPtr<FileTypeList> types = ExchangeFormatRegistry::routeImportFormats();
    try {
        os::OwnedPtr<exchange::TrackReader> reader = ExchangeFormatRegistry::createReader(*types,
            os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(data, uint32_t(size))));
        if (!reader)
            return 0;
        reader->rewind();
        os::String name;
        uint32_t items = 0;
        while (reader->takeItemName(name)) {
            if (++items > size + 16)
                fuzz::fail("the item listing does not end");
        }
        os::OwnedPtr<RouteFileEntry> plan = routes::importSelectedRoutes(EveryItem(items, size % 2 == 1), *reader);
        if (plan && plan->points.empty())
            fuzz::fail("a plan without points");
    } catch (const os::Exception&) {
    }
    return 0;
}
