// A run of vorelasm that a signal ends in the middle of its save: the signal
// still ends it, its hidden temporary file goes with it, and the .hex that an
// earlier run left stays whole. A save lasts well under a millisecond, so the
// run is stopped (SIGSTOP) as soon as inotify reports its temporary file, and
// the signal is sent while it stands still there; a try whose stop comes too
// late is run again. Until its save the run takes no signal over: one that
// waits on its input ends by the signal, at its default action.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/hardening/HardeningSupport.h"
#include "tests/support/ProgramRun.h"

namespace {

using std::chrono::milliseconds;

// Runs that never got stopped inside their save, before the case gives up.
constexpr int tries = 200;
// How long any one step of a try may take before the case fails, however
// loaded the machine: only a broken program ever comes near it.
constexpr milliseconds stepLimit(20000);

struct EndingSignal {
    int number;
    const char* name;
};

void PrintTo(const EndingSignal& s, std::ostream* os) {
    *os << s.name;
}

// The longest program that instruction memory holds, so that the save takes
// as long as a save of this program can.
constexpr size_t instructionWords = 4096;

std::string longestSource() {
    std::string source;
    for (size_t i = 0; i + 1 < instructionWords; ++i)
        source += "\tnop\n";
    return source + "\tstop\n";
}

std::string longestHex() {
    std::vector<uint64_t> words(instructionWords, nop);
    words.back() = stop;
    return hexText(words);
}

// The inotify reports of the names made in a folder.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            why = std::string("inotify_init1: ") + std::strerror(errno);
            return;
        }
        if (inotify_add_watch(fd, folder.c_str(), IN_CREATE) < 0) {
            why = std::string("inotify_add_watch: ") + std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    ~FolderWatch() {
        if (fd >= 0)
            close(fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Why there is no watch, in the system's words; "" when there is one.
    const std::string& whyNot() const { return why; }

    // Drops the reports of earlier runs.
    void drain() {
        while (temporaryFileMade(milliseconds(0))) {
        }
    }

    // Whether a ".vorel…" name was made within `timeout`, reading reports
    // until one is; the others are dropped.
    bool temporaryFileMade(milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched{fd, POLLIN, 0};
            const int ready = poll(&watched, 1, left.count() > 0 ? int(left.count()) : 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strncmp(event->name, ".vorel", 6) == 0)
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd = -1;
    std::string why;
};

// What /proc tells of a process: its state letter, the signals it holds
// back and those it catches.
struct ProcessStatus {
    char state = 0;
    uint64_t blocked = 0;
    uint64_t caught = 0;

    bool stopped() const { return state == 'T'; }
    bool ended() const { return state == 'Z' || state == 'X'; }
    bool holds(int sig) const { return (blocked >> (sig - 1)) & 1; }
    bool catches(int sig) const { return (caught >> (sig - 1)) & 1; }
};

std::optional<ProcessStatus> statusOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    ProcessStatus status;
    bool sawState = false, sawBlocked = false, sawCaught = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("State:", 0) == 0) {
            const size_t letter = line.find_first_not_of(" \t", 6);
            if (letter != std::string::npos) {
                status.state = line[letter];
                sawState = true;
            }
        } else if (line.rfind("SigBlk:", 0) == 0) {
            status.blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            sawBlocked = true;
        } else if (line.rfind("SigCgt:", 0) == 0) {
            status.caught = std::strtoull(line.c_str() + 7, nullptr, 16);
            sawCaught = true;
        }
    }
    if (!sawState || !sawBlocked || !sawCaught)
        return std::nullopt;
    return status;
}

// Whether a process runs `program`, through whatever link.
bool runs(pid_t pid, const std::string& program) {
    std::error_code ec;
    return std::filesystem::equivalent("/proc/" + std::to_string(pid) + "/exe", program, ec);
}

// The size of a file; none when it is gone.
std::optional<off_t> sizeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_size;
}

// SIGSTOP reaches a process running on another processor some time after
// kill() returns: what the folder shows counts only once it stands still.
std::optional<ProcessStatus> stoppedOrEnded(pid_t pid) {
    std::optional<ProcessStatus> status;
    eventually(stepLimit, [&] {
        status = statusOf(pid);
        return !status || status->stopped() || status->ended();
    });
    return status;
}

class SignalDuringSave : public testing::TestWithParam<EndingSignal> {};

TEST_P(SignalDuringSave, EndsTheRunAndLeavesTheEarlierHexWhole) {
    const int sig = GetParam().number;
    if (!statusOf(getpid()))
        GTEST_SKIP() << "no /proc/<pid>/status here, which tells whether the run has stopped "
                        "and which signals it holds back";
    TempFolder dir;
    dir.write("prog.s", longestSource());
    FolderWatch watch(dir.path());
    if (!watch.whyNot().empty())
        GTEST_SKIP() << "the folder's new names cannot be watched: " << watch.whyNot();

    RunOptions options;
    options.setup.folder = dir.path();
    // SIGQUIT would dump a core into the folder, or to the system's handler.
    options.setup.noCoreDump = true;
    options.setup.parentDeathSignal = SIGKILL;
    // A process group that holds a stopped process and loses its last link
    // to the rest of its session, as when the shell that started the tests
    // ends, gets SIGHUP from the kernel; a session of its own keeps the run
    // out of the tests' group.
    options.setup.newSession = true;
    // Whoever started the tests may ignore or hold back the signal (nohup, a
    // job in the background of a script), and a run would inherit that.
    options.setup.signalAtDefault = sig;
    const std::string newHex = longestHex();
    const std::vector<std::string> names{"out.hex", "prog.s", "run.out"};

    // Why the tries so far did not catch the run inside its save.
    int finished = 0, renamed = 0;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        dir.write("out.hex", earlierHex);
        watch.drain();
        const StartedProgram run(vorelasmBinary, {"-l", "e", "-o", "out", "prog.s"},
                                 dir / "run.out", options);
        ASSERT_TRUE(watch.temporaryFileMade(stepLimit))
            << "try " << attempt << ": the run made no temporary file; it said:\n"
            << dir.read("run.out");
        kill(run.pid(), SIGSTOP);
        const std::optional<ProcessStatus> status = stoppedOrEnded(run.pid());
        ASSERT_TRUE(status) << "try " << attempt << ": the run's status could not be read";

        // The steps that make and rename the temporary file hold the signal
        // back until they are done. Held back once the file holds the whole
        // text, it may wait for the rename, and then end the run with the new
        // .hex in place: such a stop counts as too late.
        const std::vector<std::string> temporary = dir.temporaryFiles();
        const bool inside = status->stopped() && !temporary.empty();
        const bool renaming =
            inside && status->holds(sig) && sizeOf(dir / temporary[0]) == off_t(newHex.size());
        if (inside && !renaming) {
            kill(run.pid(), sig);
            kill(run.pid(), SIGCONT);
            const std::optional<ChildEnd> end = run.waitFor(stepLimit);
            ASSERT_TRUE(end) << "the run did not end after " << GetParam().name;
            EXPECT_EQ(end->signal, sig) << "status " << end->status << ", it said:\n"
                                        << dir.read("run.out");
            EXPECT_EQ(dir.read("out.hex"), earlierHex);
            EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
            EXPECT_EQ(dir.entries(), names);
            RecordProperty("tries", attempt);
            return;
        }
        ++(inside ? renamed : finished);
        // Not signalled, the run ends well and saves.
        kill(run.pid(), SIGCONT);
        const std::optional<ChildEnd> end = run.waitFor(stepLimit);
        ASSERT_TRUE(end) << "try " << attempt << ": the run did not end";
        ASSERT_EQ(end->status, 0) << "signal " << end->signal << ", it said:\n"
                                  << dir.read("run.out");
        ASSERT_EQ(dir.read("out.hex"), newHex) << "try " << attempt;
        ASSERT_EQ(dir.entries(), names) << "try " << attempt;
    }
    FAIL() << "no run of " << tries << " was stopped inside its save: " << finished
           << " had finished it by the stop, " << renamed
           << " stopped with its whole text written and " << GetParam().name << " held back";
}

// A run that waits to open its input, a FIFO that nobody writes, has read
// and assembled nothing yet and so takes no signal over: it catches none of
// SIGHUP, SIGINT and SIGTERM, so that a signal ends it even in a wait of the
// kernel that only a fatal signal breaks (a mount that does not answer), and
// SIGTERM ends it there.
TEST(SignalBeforeSave, EndsARunWaitingOnItsInputAtItsDefaultAction) {
    if (!statusOf(getpid()))
        GTEST_SKIP() << "no /proc/<pid>/status here, which tells whether the run waits and "
                        "which signals it catches";
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir / "prog.s").c_str(), 0600), 0) << std::strerror(errno);
    RunOptions options;
    options.setup.folder = dir.path();
    options.setup.parentDeathSignal = SIGKILL;
    options.setup.signalAtDefault = SIGTERM;
    const StartedProgram run(vorelasmBinary, {"-l", "e", "-o", "out", "prog.s"}, dir / "run.out",
                             options);
    // Once it runs vorelasm, the only wait on its way to the save is the
    // open of its input.
    std::optional<ProcessStatus> status;
    const bool waits = eventually(stepLimit, [&] {
        status = statusOf(run.pid());
        return status && status->state == 'S' && runs(run.pid(), vorelasmBinary);
    });
    ASSERT_TRUE(waits) << "the run never waited on its input; it said:\n" << dir.read("run.out");
    for (const int sig : {SIGHUP, SIGINT, SIGTERM})
        EXPECT_FALSE(status->catches(sig)) << strsignal(sig);
    kill(run.pid(), SIGTERM);
    const std::optional<ChildEnd> end = run.waitFor(stepLimit);
    ASSERT_TRUE(end) << "the run did not end after SIGTERM";
    EXPECT_EQ(end->signal, SIGTERM) << "status " << end->status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"prog.s", "run.out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringSave,
    testing::Values(EndingSignal{SIGTERM, "SIGTERM"}, EndingSignal{SIGINT, "SIGINT"},
                    EndingSignal{SIGHUP, "SIGHUP"}, EndingSignal{SIGQUIT, "SIGQUIT"},
                    EndingSignal{SIGUSR1, "SIGUSR1"}, EndingSignal{SIGPIPE, "SIGPIPE"},
                    EndingSignal{SIGALRM, "SIGALRM"}),
    [](const testing::TestParamInfo<EndingSignal>& info) { return std::string(info.param.name); });

} // namespace
