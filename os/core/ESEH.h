#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

// Codes of the processor faults that become os::ESEH.
inline constexpr uint32_t faultDatatypeMisalignment = 0x80000002u;
inline constexpr uint32_t faultAccessViolation = 0xC0000005u;
inline constexpr uint32_t faultIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t faultArrayBoundsExceeded = 0xC000008Cu;
inline constexpr uint32_t faultFloatDivideByZero = 0xC000008Eu;
inline constexpr uint32_t faultIntegerDivideByZero = 0xC0000094u;
inline constexpr uint32_t faultPrivilegedInstruction = 0xC0000096u;
inline constexpr uint32_t faultStackOverflow = 0xC00000FDu;

// A processor fault as the fault handler saw it.
struct FaultRecord {
    static constexpr uint32_t maxInformation = 15;

    uint32_t code = 0;
    // Address of the faulting instruction.
    uintptr_t address = 0;
    // How many information words the fault carries. For an access violation or a stack
    // overflow: word 0 is non-zero for a write, word 1 the address that could not be accessed.
    uint32_t informationCount = 0;
    uintptr_t information[maxInformation] = {};
};

// Receives the crash description and the context given with the fault; report returns its result.
using FaultReportCallback = const Char* (*)(const Char* description, uintptr_t context);

// A processor fault thrown as an exception. Copies are independent of each other.
class ESEH : public Exception {
public:
    // `handler` is the code address of the function that translated the fault. Without a
    // callback, report returns the description itself.
    ESEH(uintptr_t handler, const FaultRecord& record, uintptr_t context = 0,
         FaultReportCallback callback = nullptr);
    ESEH(const ESEH&) = default;
    ESEH& operator=(const ESEH&) = default;
    ~ESEH() override;

    // "SEH exception".
    String message() const override;

    // Writes the crash description into the one process-wide description buffer (each
    // report overwrites the last) and hands it with the context to the callback.
    const Char* report() const;

    uintptr_t handler() const { return m_handler; }
    FaultReportCallback callback() const { return m_callback; }
    uintptr_t context() const { return m_context; }
    uint32_t code() const { return m_code; }
    uintptr_t address() const { return m_address; }
    // Information word `index` (0 beyond the last).
    uintptr_t information(uint32_t index) const;

private:
    uintptr_t m_handler;
    FaultReportCallback m_callback;
    uintptr_t m_context;
    uint32_t m_code;
    uintptr_t m_address;
    uintptr_t m_information[FaultRecord::maxInformation];
};

// Whether translateSEH turns this fault into an os::ESEH: the codes above, an access
// violation only when it carries at least 2 information words.
bool isTranslatedFault(const FaultRecord& record);

// Throws an os::ESEH for a translated fault; for any other fault returns 0, which lets
// the next handler (in the end the system) see it.
int translateSEH(const FaultRecord& record, FaultReportCallback callback = nullptr, uintptr_t context = 0);

}
