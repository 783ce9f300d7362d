#pragma once

#include "screens/DataFields.h"

#include <cstdint>

class TrafficCounter;

// A field of the "inet" group: one counter, or the sum of two, of the online services'
// traffic, shown as a byte size. Without a counter it shows nothing and resets nothing.
class TrafficFieldProvider : public DataFieldProvider {
public:
    explicit TrafficFieldProvider(TrafficCounter* counter)
        : m_counter(counter)
    {
    }

    void reset() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    virtual uint64_t counterValue() = 0;
    virtual void resetCounter() = 0;

protected:
    TrafficCounter* counter() const { return m_counter; }

private:
    TrafficCounter* m_counter;
};

// The six traffic fields (this run's and all time's, in, out and both) in group 13.
void registerTrafficDataFields(TrafficCounter* counter);
