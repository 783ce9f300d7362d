/*
 * Turns processor fault records into C++ exceptions and builds their crash text. translateSEH
 * throws an ESEH for the faults isTranslatedFault accepts and returns 0 for the rest. The
 * exception copies the record's fields, so it does not depend on the record afterwards. report
 * formats the text locally, widens it into the shared description under a lock and returns what
 * the callback makes of it.
 */
#include "os/core/ESEH.h"

#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"

#include <cinttypes>
#include <cstdio>

namespace os {

namespace {

constexpr size_t descriptionCapacity = 512;

// The process-wide crash description.
Char g_description[descriptionCapacity];

Mutex& descriptionLock()
{
    // Never deleted, so the lock stays usable while static objects are destroyed at exit.
    static Mutex* lock = new Mutex;
    return *lock;
}

const Char* returnDescription(const Char* description, uintptr_t)
{
    return description;
}

// Null marks an unnamed code, and isTranslatedFault relies on that: adding a case here also makes
// translateSEH throw for that code. Access violations are handled separately by both callers.
const char* faultName(uint32_t code)
{
    switch (code) {
    case faultDatatypeMisalignment:
        return "datatype misalignment";
    case faultIllegalInstruction:
        return "illegal instruction";
    case faultArrayBoundsExceeded:
        return "array bounds exceeded";
    case faultFloatDivideByZero:
        return "divide by zero (floating-point)";
    case faultIntegerDivideByZero:
        return "divide by zero (integer)";
    case faultPrivilegedInstruction:
        return "privileged instruction";
    case faultStackOverflow:
        return "stack overlow";
    default:
        return nullptr;
    }
}

}

ESEH::ESEH(uintptr_t handler, const FaultRecord& record, uintptr_t context, FaultReportCallback callback)
    : m_handler(handler)
    , m_callback(callback ? callback : &returnDescription)
    , m_context(context)
    , m_code(record.code)
    , m_address(record.address)
{
    for (uint32_t i = 0; i < FaultRecord::maxInformation; ++i)
        m_information[i] = record.information[i];
}

ESEH::~ESEH() = default;

String ESEH::message() const
{
    return String(u"SEH exception");
}

uintptr_t ESEH::information(uint32_t index) const
{
    return index < FaultRecord::maxInformation ? m_information[index] : 0;
}

const Char* ESEH::report() const
{
    static const char build[] = "";
    char text[descriptionCapacity];
    if (m_code == faultAccessViolation) {
        std::snprintf(text, sizeof text,
                      "Instruction at [0x%08" PRIxPTR "] \n%s \ninvalid address [0x%08" PRIxPTR
                      "]. \nHandler: [0x%08" PRIxPTR "]. \n(Build %s)",
                      m_address, m_information[0] ? "writes to" : "reads from", m_information[1], m_handler,
                      build);
    } else {
        // An ESEH can be constructed directly with a code that has no name; 0x1234 then reads
        // "exception 0x00001234".
        char unknown[32];
        const char* name = faultName(m_code);
        if (!name) {
            std::snprintf(unknown, sizeof unknown, "exception 0x%08" PRIx32, m_code);
            name = unknown;
        }
        std::snprintf(text, sizeof text,
                      "Instruction at [0x%08" PRIxPTR "] \ncaused %s. \nHandler: [0x%08" PRIxPTR "]. \n(Build %s)",
                      m_address, name, m_handler, build);
    }
    // Held until the callback returns, so another report cannot overwrite the text while the
    // callback reads it. The default callback returns the shared buffer itself, whose text lasts
    // only until the next report.
    ScopedLock lock(descriptionLock());
    size_t i = 0;
    for (; text[i] && i + 1 < descriptionCapacity; ++i)
        g_description[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    g_description[i] = 0;
    return m_callback(g_description, m_context);
}

bool isTranslatedFault(const FaultRecord& record)
{
    if (record.code == faultAccessViolation)
        return record.informationCount >= 2;
    return faultName(record.code) != nullptr;
}

int translateSEH(const FaultRecord& record, FaultReportCallback callback, uintptr_t context)
{
    if (!isTranslatedFault(record))
        return 0;
    throw ESEH(reinterpret_cast<uintptr_t>(&translateSEH), record, context, callback);
}

}
