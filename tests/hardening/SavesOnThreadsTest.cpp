// A library user's threads that save their programs at once, each through its
// own wrapper: the saves run side by side, none is refused, every file holds
// its whole program and no temporary file is left.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Logging.h"
#include "assembler/seq.h"
#include "assembler/seq_asm.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(SavesOnThreads, EverySaveLandsWhole) {
    const int threads = 4;
    const int savesEach = 100;
    const int level = Logging::getLogLevel();
    Logging::setLogLevel(std::string("quiet"));
    const TempFolder dir;
    // A program of its own for each thread, so that a file that took another
    // thread's text shows.
    std::vector<std::unique_ptr<seq>> wrappers;
    std::vector<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        wrappers.push_back(std::make_unique<seq>());
        std::string source = "  move " + std::to_string(t + 1) + ", R1\n";
        for (int n = 0; n <= t; ++n)
            source += "  nop\n";
        source += "  stop\n";
        std::string message;
        ASSERT_EQ(wrappers.back()->assemble(source, message), 0) << message;
        std::ostringstream hex;
        ASSERT_TRUE(wrappers.back()->asm_->printHexOutput(hex));
        expected.push_back(hex.str());
    }

    std::vector<int> saved(threads, 0);
    captureStderr();
    std::vector<std::thread> savers;
    for (int t = 0; t < threads; ++t)
        savers.emplace_back([&, t] {
            const std::string name = dir / ("t" + std::to_string(t) + ".hex");
            for (int n = 0; n < savesEach; ++n)
                saved[t] += wrappers[t]->asm_->saveHexOutput(name) ? 1 : 0;
        });
    for (std::thread& saver : savers)
        saver.join();
    const std::string said = capturedStderr();
    EXPECT_TRUE(said.empty()) << "standard error begins: " << said.substr(0, 200);

    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(saved[t], savesEach);
        EXPECT_EQ(dir.read("t" + std::to_string(t) + ".hex"), expected[t]);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t0.hex", "t1.hex", "t2.hex", "t3.hex"}));
    Logging::setLogLevel(level);
}

} // namespace
