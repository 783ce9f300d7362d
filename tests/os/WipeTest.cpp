#include "os/core/Wipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ucontext.h>

namespace {

constexpr size_t wipeSecretSize = 64;
constexpr size_t wipeMatchSize = 16;
// Room for the largest register file a signal frame holds (AVX-512: under 3 KiB).
constexpr size_t savedStateLimit = 16 * 1024;

uint8_t g_savedState[savedStateLimit];
size_t g_savedSize = 0;

// The bytes of the secret, made anew wherever they are needed, so that no copy is kept
// alive between the wipe and the look at the saved registers.
uint8_t wipeSecretByte(size_t i)
{
    return uint8_t(0xA5 ^ (i * 37 + 11));
}

// The kernel saves the interrupted thread's registers, vector registers included, in the
// signal frame: the handler keeps a copy of that state.
void keepSavedRegisters(int, siginfo_t*, void* context)
{
    g_savedSize = 0;
#if defined(__x86_64__)
    const auto* state = reinterpret_cast<const uint8_t*>(static_cast<const ucontext_t*>(context)->uc_mcontext.fpregs);
    if (!state)
        return;
    // The extended state's size lies in the legacy area's software bytes, behind their magic.
    constexpr size_t softwareBytes = 464;
    constexpr uint32_t extendedMagic = 0x46505853;
    uint32_t magic = 0;
    uint32_t extended = 512;
    std::memcpy(&magic, state + softwareBytes, sizeof magic);
    if (magic == extendedMagic)
        std::memcpy(&extended, state + softwareBytes + 4, sizeof extended);
    g_savedSize = extended < savedStateLimit ? extended : savedStateLimit;
    for (size_t i = 0; i < g_savedSize; ++i)
        g_savedState[i] = state[i];
#elif defined(__aarch64__)
    // The vector registers are in the machine context's reserved area.
    const auto* state = static_cast<const uint8_t*>(context);
    g_savedSize = sizeof(ucontext_t) < savedStateLimit ? sizeof(ucontext_t) : savedStateLimit;
    for (size_t i = 0; i < g_savedSize; ++i)
        g_savedState[i] = state[i];
#else
    (void)context;
#endif
}

// How many places of the saved registers hold 16 bytes in a row of the secret.
size_t secretPiecesInSavedRegisters()
{
    uint8_t secret[wipeSecretSize];
    for (size_t i = 0; i < wipeSecretSize; ++i)
        secret[i] = wipeSecretByte(i);
    size_t found = 0;
    for (size_t at = 0; at + wipeMatchSize <= g_savedSize; ++at) {
        for (size_t from = 0; from + wipeMatchSize <= wipeSecretSize; ++from) {
            if (std::memcmp(g_savedState + at, secret + from, wipeMatchSize) == 0)
                ++found;
        }
    }
    return found;
}

}

// A secret copied by the C library's copy routine passes through the vector registers;
// once wiped, it is in none of them: a save of the register file (here a signal frame; the
// dynamic linker's first-call binding does the same) finds nothing of it.
TEST(WipeTest, AWipedSecretLeavesNothingInTheRegisters)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "the saved registers are not known on this processor";
#endif
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_sigaction = &keepSavedRegisters;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    alignas(64) uint8_t source[wipeSecretSize];
    alignas(64) uint8_t copy[wipeSecretSize];
    for (size_t i = 0; i < wipeSecretSize; ++i)
        source[i] = wipeSecretByte(i);
    // A size the compiler cannot see, so that the library's routine does the copy.
    volatile size_t size = wipeSecretSize;
    std::memcpy(copy, source, size);
    os::wipeMemory(source, sizeof source);
    os::wipeMemory(copy, sizeof copy);
    raise(SIGUSR2);
    sigaction(SIGUSR2, &previous, nullptr);

    ASSERT_GT(g_savedSize, 0u);
    EXPECT_EQ(secretPiecesInSavedRegisters(), 0u);
    for (size_t i = 0; i < wipeSecretSize; ++i)
        ASSERT_EQ(copy[i] | source[i], 0) << i;
}
