#include "os/core/FaultScope.h"

#include "os/core/ESEH.h"
#include "os/core/Heap.h"

#ifndef KESTRUN_SANITIZED
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace os {

#ifdef KESTRUN_SANITIZED

void callWithFaultTranslation(void (*body)(void* argument), void* argument)
{
    body(argument);
}

bool faultTranslationAvailable()
{
    return false;
}

#else

namespace {

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t signalCount = sizeof faultSignals / sizeof faultSignals[0];
// Room for the handler when the thread's own stack has overflowed.
constexpr size_t alternateStackSize = 64 * 1024;
// How far below the stack a faulting address still counts as a stack overflow.
constexpr uintptr_t overflowWindow = 64 * 1024;

struct Scope {
    sigjmp_buf jump;
    FaultRecord record;
    uintptr_t stackLow = 0;
    uintptr_t stackGuard = 0;
    Scope* previous = nullptr;
};

// Read by the signal handler, which may run on a thread the library never started (a host
// thread). A dynamically loaded library's thread-locals are otherwise reached through
// __tls_get_addr, which may allocate on a thread's first access and is not safe in a signal
// handler; the initial-exec model makes the read a plain load from the thread's block.
__attribute__((tls_model("initial-exec"))) thread_local Scope* t_scope = nullptr;

struct sigaction g_previousActions[signalCount];
std::once_flag g_installOnce;

size_t signalIndex(int signal)
{
    for (size_t i = 0; i < signalCount; ++i) {
        if (faultSignals[i] == signal)
            return i;
    }
    return 0;
}

uintptr_t instructionAddress(const void* context)
{
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->pc);
#else
    (void)machine;
    return 0;
#endif
}

// The stack pointer at the fault; 0 where the machine's context is not known.
uintptr_t stackPointer(const void* context)
{
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->sp);
#else
    (void)machine;
    return 0;
#endif
}

bool isWriteAccess(const void* context)
{
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
    return (machine->gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return false;
#endif
}

bool isStackOverflow(uintptr_t address, uintptr_t stackPointer, const Scope& scope)
{
    if (scope.stackLow == 0)
        return false;
    uintptr_t below = scope.stackGuard + overflowWindow;
    uintptr_t lowest = scope.stackLow > below ? scope.stackLow - below : 0;
    uintptr_t highest = scope.stackLow + static_cast<uintptr_t>(getpagesize());
    if (address < lowest || address >= highest)
        return false;
    // Only a stack that has run out faults there: other memory mapped just below the stack
    // faults while the stack pointer is still well inside it.
    return stackPointer == 0 || stackPointer < highest + static_cast<uintptr_t>(getpagesize());
}

void describeAccess(FaultRecord& record, uint32_t code, const siginfo_t* info, const void* context)
{
    record.code = code;
    record.informationCount = 2;
    record.information[0] = isWriteAccess(context) ? 1 : 0;
    record.information[1] = reinterpret_cast<uintptr_t>(info->si_addr);
}

// Fills the record from the signal; false when the signal is not a fault we translate.
bool describeFault(int signal, const siginfo_t* info, const void* context, const Scope& scope, FaultRecord& record)
{
    // Signals sent by kill, raise or sigqueue are not processor faults.
    if (info->si_code <= 0)
        return false;
    record = FaultRecord();
    record.address = instructionAddress(context);
    switch (signal) {
    case SIGSEGV: {
        uintptr_t target = reinterpret_cast<uintptr_t>(info->si_addr);
        describeAccess(record, isStackOverflow(target, stackPointer(context), scope) ? faultStackOverflow : faultAccessViolation, info,
                       context);
        break;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRALN)
            record.code = faultDatatypeMisalignment;
        else
            describeAccess(record, faultAccessViolation, info, context);
        break;
    case SIGFPE:
        if (info->si_code == FPE_INTDIV)
            record.code = faultIntegerDivideByZero;
        else if (info->si_code == FPE_FLTDIV)
            record.code = faultFloatDivideByZero;
        else if (info->si_code == FPE_FLTSUB)
            record.code = faultArrayBoundsExceeded;
        else
            return false;
        break;
    case SIGILL:
        if (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG)
            record.code = faultPrivilegedInstruction;
        else
            record.code = faultIllegalInstruction;
        break;
    default:
        return false;
    }
    return isTranslatedFault(record);
}

void passToPrevious(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previousActions[signalIndex(signal)];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN && info->si_code <= 0)
        return;
    // The default action: a processor fault recurs when the instruction runs again; a
    // sent signal is raised again and delivered once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void onFaultSignal(int signal, siginfo_t* info, void* context)
{
    Scope* scope = t_scope;
    if (scope && describeFault(signal, info, context, *scope, scope->record))
        siglongjmp(scope->jump, 1);
    passToPrevious(signal, info, context);
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = &onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < signalCount; ++i)
        sigaction(faultSignals[i], &action, &g_previousActions[i]);
}

// A thread's stack stays where it is: it is looked up once per thread (on the main thread
// the lookup reads the process's memory map, which costs more than many a guarded call).
struct ThreadStack {
    bool known = false;
    bool found = false;
    uintptr_t low = 0;
    bool guardFound = false;
    size_t guard = 0;
};
thread_local ThreadStack t_stack;

void findStack(Scope& scope)
{
    ThreadStack& stack = t_stack;
    if (!stack.known) {
        stack.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return;
        void* low = nullptr;
        size_t size = 0;
        size_t guard = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0) {
            stack.found = true;
            stack.low = reinterpret_cast<uintptr_t>(low);
        }
        if (pthread_attr_getguardsize(&attr, &guard) == 0) {
            stack.guardFound = true;
            stack.guard = guard;
        }
        pthread_attr_destroy(&attr);
    }
    if (stack.found)
        scope.stackLow = stack.low;
    if (stack.guardFound)
        scope.stackGuard = stack.guard;
}

// Enters a scope on construction and leaves it on destruction, whichever way the body ends.
class ScopeEntry {
public:
    explicit ScopeEntry(Scope& scope)
        : m_scope(scope)
    {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
            m_alternateStack = os::allocate(alternateStackSize, true);
            if (m_alternateStack) {
                stack_t stack{};
                stack.ss_sp = m_alternateStack;
                stack.ss_size = alternateStackSize;
                if (sigaltstack(&stack, nullptr) != 0) {
                    os::free(m_alternateStack);
                    m_alternateStack = nullptr;
                }
            }
        }
        findStack(scope);
        scope.previous = t_scope;
        t_scope = &scope;
    }

    ~ScopeEntry()
    {
        t_scope = m_scope.previous;
        if (m_alternateStack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            os::free(m_alternateStack);
        }
    }

    ScopeEntry(const ScopeEntry&) = delete;
    ScopeEntry& operator=(const ScopeEntry&) = delete;

private:
    Scope& m_scope;
    void* m_alternateStack = nullptr;
};

}

void callWithFaultTranslation(void (*body)(void* argument), void* argument)
{
    std::call_once(g_installOnce, &installHandlers);
    Scope scope;
    ScopeEntry entry(scope);
    if (sigsetjmp(scope.jump, 1) == 0) {
        body(argument);
        return;
    }
    // Back from the signal handler with the fault in scope.record; the entry's destructor
    // leaves the scope as the exception passes.
    translateSEH(scope.record);
}

bool faultTranslationAvailable()
{
    return true;
}

#endif

}
