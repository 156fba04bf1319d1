// .ci/run on a stand-in tree whose one test sleeps or fails: a signal to the
// script's process group ends the running stage along with the script, a
// failed stage ends the run with its summary and a failing status, and the
// machine's settings read the same before, during and after a run. A run
// enters the tree that holds the script's own file, whatever the folder it
// starts from, the link it goes through or the CDPATH it inherits; a run
// that cannot tell where that file is stops before any stage. With stand-in
// fuzzers, a fuzzer whose seeds cannot be copied, or that has none, fails
// the fuzzing stage instead of running, and the script still waits for the
// others; fuzzers that do not build fail it as such.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// The one test of a stand-in tree: it tells its pid, then waits for as long
// as the test process that made it lives, unless its stage is ended first. A
// test killed midway (and its script with it) thus leaves no stage running.
std::string sleepingTest() {
    return R"(sh -c [[echo $$ >"$0.new" && mv "$0.new" "$0" && while kill -0 )" +
           std::to_string(getpid()) + R"( 2>/dev/null; do sleep 0.2; done]])";
}
const std::string failingTest = "sh -c [[exit 1]]";
const std::string passingTest = "sh -c [[exit 0]]";

std::string script() {
    return std::string(VOREL_SOURCE_DIR) + "/.ci/run";
}

// The kernel's protections of links in sticky folders, which the script once
// turned on for its run: the whole machine saw them.
std::string linkProtections() {
    return readFile("/proc/sys/fs/protected_symlinks") + readFile("/proc/sys/fs/protected_regular");
}

// A tree with its own copy of the script and a project without a compiler,
// so that it configures at once, beside the file of the script's output.
class StandInTree {
public:
    explicit StandInTree(const std::string& test) {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "tree/.ci");
        fs::copy_file(script(), dir / "tree/.ci/run");
        chmod((dir / "tree/.ci/run").c_str(), 0755);
        dir.write("tree/CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\n"
                                         "project(standin NONE)\n"
                                         "enable_testing()\n"
                                         "add_test(NAME stage COMMAND " +
                                             test + " [[" + stagePidFile() + "]])\n");
    }

    // In a session of its own, whose process group is the script's, so that
    // the group can be signalled and nothing outlives the test; ended by
    // TERM if the test goes first. By default the script is named by its
    // full path and the run starts in the test's own folder.
    StartedProgram start(const std::string& program = "", RunOptions options = {}) const {
        options.setup.newSession = true;
        options.setup.noCoreDump = true;
        options.setup.parentDeathSignal = SIGTERM;
        return StartedProgram(program.empty() ? dir / "tree/.ci/run" : program, {}, dir / "output",
                              options);
    }

    // Fuzz targets that build at once: each a script that reports as many
    // runs as its corpus has seeds, after a second in which it would still
    // run if the script did not wait for it. One seed in each corpus folder,
    // one example and one golden case. A clang++ that is never called
    // stands in the folder "bin", for the machine may lack one.
    void addFuzzers() const {
        namespace fs = std::filesystem;
        for (const std::string target : {"fuzz_assemble", "fuzz_disassemble", "fuzz_simulate"}) {
            fs::create_directories(dir / ("tree/fuzz/corpus/" + target));
            dir.write("tree/fuzz/corpus/" + target + "/seed", "seed\n");
        }
        dir.write("tree/fuzz/stand-in", "#!/bin/sh\n"
                                        "for corpus; do :; done\n"
                                        "sleep 1\n"
                                        "seeds=$(ls -A \"$corpus\" | wc -l)\n"
                                        "echo \"Done $((seeds)) runs in 1 second(s)\"\n");
        fs::create_directories(dir / "bin");
        dir.write("bin/clang++", "#!/bin/sh\nexit 1\n");
        for (const char* program : {"tree/fuzz/stand-in", "bin/clang++"})
            chmod((dir / program).c_str(), 0755);
        fs::create_directories(dir / "tree/examples");
        fs::create_directories(dir / "tree/tests/assembler/cases");
        dir.write("tree/examples/example.s", "\n");
        dir.write("tree/tests/assembler/cases/case.s", "\n");
        dir.write("tree/CMakeLists.txt",
                  dir.read("tree/CMakeLists.txt") +
                      "if(VOREL_BUILD_FUZZ)\n"
                      "  foreach(target fuzz_assemble fuzz_disassemble fuzz_simulate)\n"
                      "    configure_file(fuzz/stand-in fuzz/${target} COPYONLY)\n"
                      "  endforeach()\n"
                      "endif()\n");
    }

    // The folder that holds the tree, "output" and whatever else a test puts
    // beside them.
    const TempFolder& folder() const { return dir; }

    std::string stagePidFile() const { return dir / "stage.pid"; }
    std::string output() const { return dir.read("output"); }
    std::string log() const { return dir.read("tree/build-ctest.log"); }

    // The pid of the stage's sleeping test once it runs; none when the
    // script ends first or it takes too long.
    std::optional<pid_t> stagePid(const StartedProgram& run) const {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!exists(stagePidFile())) {
            if (run.waitFor(0ms) || std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return std::stoi(dir.read("stage.pid"));
    }

private:
    TempFolder dir;
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct SignalCase {
    const char* name;
    int signal;
    // Else the script outlives it: bash ignores QUIT, and the stage it ended
    // is a failed one.
    bool endsTheScript;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << "SIG" << c.name;
}

class CiRunGroupSignal : public testing::TestWithParam<SignalCase> {};

// Ctrl-C, a closed terminal, a runner's kill: each reaches the stage's test
// as it reaches the script, and nothing of the run stays behind.
TEST_P(CiRunGroupSignal, EndsTheStageAndTheScript) {
    const SignalCase& c = GetParam();
    const std::string before = linkProtections();
    const StandInTree tree(sleepingTest());
    const StartedProgram run = tree.start();
    const std::optional<pid_t> stage = tree.stagePid(run);
    ASSERT_TRUE(stage) << tree.output();
    EXPECT_EQ(linkProtections(), before) << "while the stage runs";

    ASSERT_EQ(kill(-run.pid(), c.signal), 0);
    const std::optional<ChildEnd> end = run.waitFor(30s);
    ASSERT_TRUE(end) << "the script still runs:\n" << tree.output();
    if (c.endsTheScript) {
        EXPECT_EQ(end->signal, c.signal) << tree.output();
    } else {
        EXPECT_EQ(end->status, 1);
        EXPECT_TRUE(endsWith(tree.output(), "ran: tests: FAILED no ctest summary\n"
                                            "0 passed, 1 failed\n"))
            << tree.output();
    }
    EXPECT_TRUE(eventually(10s, [&] { return !processRuns(*stage); }))
        << "the stage's test still runs";
    EXPECT_TRUE(eventually(10s, [&] { return sessionProcesses(run.pid()).empty(); }))
        << "some of the stage still runs";
    EXPECT_EQ(linkProtections(), before) << "after the run";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CiRunGroupSignal,
    testing::Values(SignalCase{"HUP", SIGHUP, true}, SignalCase{"INT", SIGINT, true},
                    SignalCase{"QUIT", SIGQUIT, false}, SignalCase{"TERM", SIGTERM, true},
                    SignalCase{"USR1", SIGUSR1, true}, SignalCase{"ALRM", SIGALRM, true}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// The way out without a signal: the summary, and a failing status.
TEST(CiRun, FailedStageEndsTheRunWithItsSummary) {
    const StandInTree tree(failingTest);
    const StartedProgram run = tree.start();
    const std::optional<ChildEnd> end = run.waitFor(120s);
    ASSERT_TRUE(end) << "the script still runs";
    EXPECT_EQ(end->status, 1);
    const std::string ctest = "0% tests passed, 1 tests failed out of 1";
    const std::string summary = "ran: tests: FAILED " + ctest + "\n0 passed, 1 failed\n";
    EXPECT_TRUE(endsWith(tree.output(), summary)) << tree.output();
    EXPECT_NE(tree.log().find(ctest + "\n"), std::string::npos) << tree.log();
}

struct EntryCase {
    const char* name;
    // What a test puts in a folder "elsewhere" beside the tree: a folder, or
    // a link to the tree's script.
    const char* other;
    bool otherIsLink;
    // Where the run starts, beside the tree, and how it names the script.
    const char* start;
    const char* program;
    // Exports CDPATH=elsewhere, where cd looks a relative name up first.
    bool cdpathElsewhere;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.name;
}

class CiRunEntry : public testing::TestWithParam<EntryCase> {};

// The first stage writes its log where the run stands: in the tree that
// holds the script, and nowhere else.
TEST_P(CiRunEntry, EntersTheTreeOfItsFile) {
    namespace fs = std::filesystem;
    const EntryCase& c = GetParam();
    const StandInTree tree(failingTest);
    const TempFolder& dir = tree.folder();
    const std::string other = dir / ("elsewhere/" + std::string(c.other));
    fs::create_directories(c.otherIsLink ? fs::path(other).parent_path() : fs::path(other));
    if (c.otherIsLink)
        fs::create_symlink(dir / "tree/.ci/run", other);
    const std::vector<std::string> elsewhere = dir.entries("elsewhere");

    RunOptions options;
    options.setup.folder = dir / c.start;
    if (c.cdpathElsewhere)
        options.environment.push_back("CDPATH=" + (dir / "elsewhere"));
    const StartedProgram run = tree.start(c.program, options);
    const std::optional<ChildEnd> end = run.waitFor(120s);
    ASSERT_TRUE(end) << "the script still runs";
    EXPECT_EQ(end->status, 1) << tree.output();
    EXPECT_NE(tree.log().find("0% tests passed, 1 tests failed out of 1\n"), std::string::npos)
        << tree.output();
    EXPECT_EQ(dir.entries("elsewhere"), elsewhere) << tree.output();
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"elsewhere", "output", "tree"}))
        << tree.output();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CiRunEntry,
    testing::Values(
        // Another tree with a .ci folder, where `cd .ci/..` would land.
        EntryCase{"InheritingCDPATH", ".ci", false, "tree", ".ci/run", true},
        // A link's own folder is not the clone.
        EntryCase{"ThroughALink", "bin/ci-run", true, "elsewhere", "bin/ci-run", false}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

struct FilelessCase {
    const char* name;
    // bash's whole argument vector; the script's text stands for "TEXT".
    std::vector<std::string> argv;
    // The script's text goes to standard input, which is a pipe.
    bool textOnInput;
};

void PrintTo(const FilelessCase& c, std::ostream* out) {
    *out << c.name;
}

class CiRunWithoutItsFile : public testing::TestWithParam<FilelessCase> {};

// The script's text run with no file of its own to tell which clone is its:
// it says so and stops before a stage could build or write in the folder it
// was started from or the one above, where `$0/..` would have led.
TEST_P(CiRunWithoutItsFile, StopsBeforeAnyStage) {
    const FilelessCase& c = GetParam();
    const TempFolder dir;
    std::filesystem::create_directory(dir / "caller");
    RunOptions options;
    options.setup.folder = dir / "caller";
    std::vector<std::string> argv = c.argv;
    for (std::string& argument : argv) {
        if (argument == "TEXT")
            argument = readFile(script());
    }
    if (c.textOnInput)
        options.input = readFile(script());
    const ProgramRun run = runWithArgumentVector("/bin/bash", argv, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(": cannot tell where the script's file is, so not which clone to "
                           "enter (run it by its path, not from standard input, a pipe or a "
                           "command line): nothing was built or run\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"caller"});
    EXPECT_EQ(dir.entries("caller"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, CiRunWithoutItsFile,
                         testing::Values(
                             // bash < .ci/run, and cat .ci/run | bash: $0 is "bash".
                             FilelessCase{"FromStandardInput", {"bash"}, true},
                             // bash -c "$(cat .ci/run)".
                             FilelessCase{"AsCommandText", {"bash", "-c", "TEXT"}, false},
                             // The same under a name whose folder is not there.
                             FilelessCase{"AsCommandTextNamedAfterAMissingClone",
                                          {"bash", "-c", "TEXT", "missing/.ci/run"},
                                          false},
                             // A file name that leads to the pipe, not to the script's file.
                             FilelessCase{"FromAPipeNamedAsAFile", {"bash", "/dev/stdin"}, true}),
                         [](const testing::TestParamInfo<FilelessCase>& info) {
                             return std::string(info.param.name);
                         });

struct SeedCase {
    const char* name;
    // The seeds taken out of the tree, "" none.
    const char* removed;
    int status;
    // What the run says of the fuzzers it did not run, "" nothing.
    const char* message;
    // The fuzzing stage's part of the summary, and the count of stages.
    const char* fuzzing;
    const char* counts;
};

void PrintTo(const SeedCase& c, std::ostream* out) {
    *out << c.name;
}

class CiRunFuzzSeeds : public testing::TestWithParam<SeedCase> {};

// Every fuzzer starts from the whole of its seeds, or it is not run and the
// stage fails; either way the script ends only once every fuzzer it started
// has.
TEST_P(CiRunFuzzSeeds, ReachTheFuzzersOrFailTheStage) {
    const SeedCase& c = GetParam();
    const StandInTree tree(passingTest);
    tree.addFuzzers();
    if (*c.removed != '\0')
        std::filesystem::remove_all(tree.folder() / c.removed);
    RunOptions options;
    const char* const path = getenv("PATH");
    options.environment = {"PATH=" + (tree.folder() / "bin") + ":" +
                               (path ? path : "/bin:/usr/bin"),
                           "VOREL_FUZZ_SECONDS=1"};
    const StartedProgram run = tree.start("", options);
    const std::optional<ChildEnd> end = run.waitFor(120s);
    ASSERT_TRUE(end) << "the script still runs:\n" << tree.output();
    EXPECT_EQ(sessionProcesses(run.pid()), std::vector<pid_t>{}) << "a fuzzer still runs";
    EXPECT_EQ(end->status, c.status) << tree.output();
    if (*c.message != '\0')
        EXPECT_NE(tree.output().find(c.message), std::string::npos) << tree.output();
    else
        EXPECT_EQ(tree.output().find(": not run"), std::string::npos) << tree.output();
    // No fuzzer that ran found one.
    EXPECT_EQ(tree.output().find("found a fault"), std::string::npos) << tree.output();
    const std::string ctest = "100% tests passed, 0 tests failed out of 1";
    const std::string summary = "ran: tests: " + ctest + "; sanitizer tests: " + ctest +
                                "; fuzzing: " + c.fuzzing + "\n" + c.counts + "\n";
    EXPECT_TRUE(endsWith(tree.output(), summary)) << tree.output();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CiRunFuzzSeeds,
    testing::Values(
        SeedCase{"AllThere", "", 0, "",
                 "fuzz_assemble 3 runs, fuzz_disassemble 1 runs, fuzz_simulate 1 runs",
                 "3 passed, 0 failed"},
        SeedCase{"CorpusFolderMissing", "tree/fuzz/corpus/fuzz_simulate", 1,
                 "== fuzz_simulate: its seeds (fuzz/corpus/fuzz_simulate/) could not be copied "
                 "into build-fuzz/run-fuzz_simulate/corpus: not run\n",
                 "FAILED fuzz_assemble 3 runs, fuzz_disassemble 1 runs, fuzz_simulate not run, "
                 "seeds not copied",
                 "2 passed, 1 failed"},
        SeedCase{"NoExample", "tree/examples/example.s", 1,
                 "== fuzz_assemble: its seeds (fuzz/corpus/fuzz_assemble/ examples/*.s "
                 "tests/assembler/cases/*.s) could not be copied into "
                 "build-fuzz/run-fuzz_assemble/corpus: not run\n",
                 "FAILED fuzz_assemble not run, seeds not copied, fuzz_disassemble 1 runs, "
                 "fuzz_simulate 1 runs",
                 "2 passed, 1 failed"},
        SeedCase{"CorpusFolderEmpty", "tree/fuzz/corpus/fuzz_disassemble/seed", 1,
                 "== fuzz_disassemble: its seeds (fuzz/corpus/fuzz_disassemble/) are none, "
                 "build-fuzz/run-fuzz_disassemble/corpus is empty: not run\n",
                 "FAILED fuzz_assemble 3 runs, fuzz_disassemble not run, no seeds, "
                 "fuzz_simulate 1 runs",
                 "2 passed, 1 failed"},
        SeedCase{"FuzzersDoNotBuild", "tree/fuzz/stand-in", 1, "the fuzzers did not build\n",
                 "FAILED the fuzzers did not build", "2 passed, 1 failed"}),
    [](const testing::TestParamInfo<SeedCase>& info) { return std::string(info.param.name); });

} // namespace
