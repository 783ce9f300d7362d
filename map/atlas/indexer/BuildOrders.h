#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Small orders and searches of the atlas build.

// An object id of an atlas (component map index in the top 6 bits) with a flag word.
struct ObjectFlagPair {
    uint32_t id = 0;
    uint32_t flag = 0;
};

// By map index ascending, then a pair with flag 0 before one with a non-zero flag. Pairs of
// one map index and one flag state are equal.
bool objectFlagPairLess(const ObjectFlagPair& a, const ObjectFlagPair& b);
int compareObjectFlagPairs(const ObjectFlagPair& a, const ObjectFlagPair& b);

// A value with a 7-bit class in the top byte of its second word.
struct ClassedValue {
    uint32_t value = 0;
    uint32_t classWord = 0;

    uint32_t classOf() const { return (classWord >> 24) & 127; }
};

// By class ascending, then by value.
bool classedValueLess(const ClassedValue& a, const ClassedValue& b);
// -1 when a orders first; 1 when the values or classes differ otherwise; 0 when both match.
int compareClassedValues(const ClassedValue& a, const ClassedValue& b);

// The index of the first text of the list equal to text; false when there is none.
bool findStringInList(const os::Vector<os::String>& list, const os::String& text, uint32_t& index);

// Four words of a sorted table.
struct FourWordRecord {
    uint32_t words[4] = {};
};

// Binary search of a sorted table with a three-way comparator (key against record): the
// first and last records are compared, then the range is halved until two neighbouring
// candidates remain. The index of a record that compares equal, or -1.
int64_t findSortedRecord(const FourWordRecord* records, size_t count,
    const std::function<int(const FourWordRecord&)>& compareKeyWith);

// Running state of a grouping of slots: each slot's id and count, and totals.
struct GroupingState {
    os::Vector<int32_t> slotIds;
    os::Vector<uint32_t> counts;
    uint32_t slots = 0;
    uint32_t capacity = 0;
    uint64_t totalItems = 0;
    uint64_t totalBytes = 0;

    // n slots of capacity m: every slot id -1 and count 0, the totals 0. False, with no
    // slots, when memory ran out.
    bool reset(uint32_t n, uint32_t m);
};
