// A run that exhausts its memory ends with one log line and status 1, and
// leaves no .hex file behind, new or half-written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hardening/HardeningSupport.h"

namespace {

// The sanitizers' runtimes reserve terabytes of address space for their
// shadow memory, and under a limit they fail on their own.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_RESERVING_SANITIZER "AddressSanitizer"
#elif defined(__SANITIZE_THREAD__)
#define MEMORY_RESERVING_SANITIZER "ThreadSanitizer"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_RESERVING_SANITIZER "AddressSanitizer"
#elif __has_feature(thread_sanitizer)
#define MEMORY_RESERVING_SANITIZER "ThreadSanitizer"
#endif
#endif

#ifdef MEMORY_RESERVING_SANITIZER
constexpr const char* whyNoAddressSpaceLimit =
    "address space cannot be limited under " MEMORY_RESERVING_SANITIZER;
#else
constexpr const char* whyNoAddressSpaceLimit = nullptr;
#endif

TEST(ResourceLimit, OutOfMemoryFailsTheRunCleanly) {
    if (whyNoAddressSpaceLimit != nullptr)
        GTEST_SKIP() << whyNoAddressSpaceLimit;
    TempFolder dir;
    std::string source;
    for (int i = 0; i < 1000000; ++i)
        source += "\tnop\n";
    writeFile(dir / "big.s", source);
    writeFile(dir / "big.hex", "00000000000000ff\n");

    RunOptions limited;
    limited.setup.addressSpaceBytes = 100ull << 20;
    const ProgramRun run = runVorelasm(dir.path(), {"big.s"}, limited);
    EXPECT_EQ(run.status, 1) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err.substr(0, 2000);
    std::string hex;
    ASSERT_TRUE(readFile(dir / "big.hex", hex));
    EXPECT_EQ(hex, "00000000000000ff\n");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"big.hex", "big.s"}));
}

} // namespace
