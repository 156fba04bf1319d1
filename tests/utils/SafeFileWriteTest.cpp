// What a direct save shows beyond the names that users meet (those stand in
// the table of tests/hardening/FileReplaceTest.cpp, run through the save and
// through the program): a text that fails or throws leaves the target as it
// was, a FIFO is written and not replaced, the temporary file sits beside the
// target and is not inherited, and one that the folder will not let go is
// named on standard error once the save has ended (never by the signal
// handler, which writes nothing, so that the signal still ends the process);
// no file of a save is on standard output or error where they are closed. A save
// changes no signal action, on any thread, in a child or in the first process
// of a PID namespace: only where the program asked does a signal that ends
// the process remove the temporary files first, those that its own process
// made, by whatever road the signal comes. Saves on several threads, and one
// begun inside another's writer, land as they would alone; an empty name is
// refused before anything is made, and the temporary file is never a file
// that was there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CapturedStderr.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileFlag.h"
#include "tests/support/FullPipe.h"
#include "tests/support/TempFolder.h"
#include "utils/SafeFileWrite.h"
#include "utils/SaveSignals.h"

namespace {

namespace fs = std::filesystem;

class SafeFileWrite : public testing::Test {
protected:
    TempFolder dir;
};

// A text of a page and more, so that a save writes it in more than one piece
// of a stream's buffer.
const std::string pageOfText = std::string(4096, 'x') + "\n";

auto writes(const std::string& text) {
    return [text](std::ostream& os) {
        os << text;
        return true;
    };
}

// Also a file with another hard link, which a save writes in place: the
// text is made whole before the file is opened.
TEST_F(SafeFileWrite, FailedTextLeavesTheTargetAsItWas) {
    const auto halfThenFail = [](std::ostream& os) {
        os << "half";
        return false;
    };
    const auto throws = [](std::ostream& os) -> bool {
        os << "half";
        throw std::runtime_error("out of words");
    };
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "hard-linked" : "one name");
        dir.write("a.hex", "earlier\n");
        if (hardLinked)
            fs::create_hard_link(dir / "a.hex", dir / "b.hex");
        const std::vector<std::string> names = hardLinked
                                                   ? std::vector<std::string>{"a.hex", "b.hex"}
                                                   : std::vector<std::string>{"a.hex"};

        EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", halfThenFail),
                  vorel::SaveResult::notWritten);
        for (const std::string& name : names)
            EXPECT_EQ(dir.read(name), "earlier\n") << name;
        EXPECT_THROW(vorel::saveFileSafely(dir / "a.hex", throws), std::runtime_error);
        for (const std::string& name : names)
            EXPECT_EQ(dir.read(name), "earlier\n") << name;
        EXPECT_EQ(dir.entries(), names);
        for (const std::string& name : names)
            ASSERT_EQ(unlink((dir / name).c_str()), 0);
    }
}

TEST_F(SafeFileWrite, FifoIsWrittenNotReplaced) {
    ASSERT_EQ(mkfifo((dir / "pipe.hex").c_str(), 0600), 0);
    // An open reader lets the save open the FIFO without waiting; the short
    // text fits the pipe's buffer.
    const int reader = open((dir / "pipe.hex").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(vorel::saveFileSafely(dir / "pipe.hex", writes("through the pipe\n")),
              vorel::SaveResult::saved);
    char buffer[64];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    close(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? size_t(got) : 0), "through the pipe\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "pipe.hex").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe.hex"});
}

// Where the file descriptor of an open file leads, or "".
std::string openedPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    return ec ? std::string() : to.string();
}

// While the text is made, the new file is a hidden `.vorel` file beside the
// target, with the bits it will keep, that a program the writer starts does
// not inherit.
TEST_F(SafeFileWrite, TemporaryFileIsBesideTheTargetAndClosedOnExec) {
    if (!fs::is_directory("/proc/self/fd"))
        GTEST_SKIP() << "no procfs to look at open files through";
    struct TemporaryCase {
        const char* name;
        bool existing;
        mode_t mode; // of the existing file
    };
    const TemporaryCase cases[] = {
        {"NewName", false, 0},
        {"ReplacedFile", true, 0640},
    };
    for (const TemporaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const mode_t mask = umask(022);
        umask(mask);
        if (c.existing) {
            dir.write("a.hex", "earlier\n");
            ASSERT_EQ(chmod((dir / "a.hex").c_str(), c.mode), 0);
        }
        std::vector<std::string> seen;
        std::vector<int> flags;
        std::vector<mode_t> modes;
        const auto look = [&](std::ostream& os) {
            for (const std::string& name : dir.entries())
                if (name != "a.hex")
                    seen.push_back(name);
            for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
                const int fd = std::stoi(entry.path().filename().string());
                if (fs::path(openedPath(fd)).filename().string().rfind(".vorel", 0) == 0) {
                    flags.push_back(fcntl(fd, F_GETFD));
                    struct stat st {};
                    fstat(fd, &st);
                    modes.push_back(st.st_mode & 07777);
                }
            }
            os << "new\n";
            return true;
        };
        EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", look), vorel::SaveResult::saved);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].size(), std::string(".vorelXXXXXX").size()) << seen[0];
        EXPECT_EQ(seen[0].rfind(".vorel", 0), 0u) << seen[0];
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_NE(flags[0] & FD_CLOEXEC, 0);
        EXPECT_EQ(modes[0], c.existing ? c.mode : 0666 & ~mask);
        EXPECT_EQ(dir.read("a.hex"), "new\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
        ASSERT_EQ(unlink((dir / "a.hex").c_str()), 0);
    }
}

// The kernel gives a new file the lowest free descriptor, so with standard
// output and error closed a save's file could sit on 1 or 2, where a line
// meant for them would land in it. A save of a new name, one over an earlier
// file and one through a symbolic link to an earlier file, in a child with
// descriptors 1 and 2 closed, each writer writing a line to both: every file
// holds exactly its writer's text.
TEST_F(SafeFileWrite, LineToAClosedStandardOutputOrErrorNeverLandsInASavedFile) {
    dir.write("earlier.hex", "earlier\n");
    dir.write("linked.hex", "earlier\n");
    ASSERT_EQ(symlink("linked.hex", (dir / "link.hex").c_str()), 0);
    const struct {
        const char* name;
        const char* target;
        // The file that the save writes.
        const char* written;
    } cases[] = {
        {"a new name", "new.hex", "new.hex"},
        {"over an earlier file", "earlier.hex", "earlier.hex"},
        {"through a symbolic link to an earlier file", "link.hex", "linked.hex"},
    };
    const auto textOf = [](const char* target) {
        return std::string("the text of ") + target + "\n";
    };
    const ChildEnd end = runInChild([&] {
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        int failed = 0;
        for (const auto& c : cases) {
            const auto writer = [&](std::ostream& os) {
                static const char stray[] = "a line for a closed stream\n";
                for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
                    if (write(fd, stray, sizeof stray - 1) < 0) {
                        // Closed, as it should be.
                    }
                os << textOf(c.target);
                return true;
            };
            if (vorel::saveFileSafely(dir / c.target, writer) != vorel::SaveResult::saved)
                ++failed;
        }
        return failed;
    });
    EXPECT_EQ(end.status, 0) << "saves not saved";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir.read(c.written), textOf(c.target));
    }
}

// Every signal that a handler may catch and whose default action ends the
// process: the terminal's, the timers', the resource limits', the user's, a
// broken pipe, the crashes and the real-time ones.
std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGPROF, SIGVTALRM, SIGSYS};
#ifdef SIGIO
    signals.push_back(SIGIO);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    signals.push_back(SIGRTMIN);
    signals.push_back(SIGRTMAX);
    return signals;
}

// A writer that the signal strikes halfway through its text.
auto raisesHalfway(int sig) {
    return [sig](std::ostream& os) {
        os << "half";
        raise(sig);
        os << " and the rest\n";
        return true;
    };
}

// Where the program asked, a signal that ends the process while the text is
// made removes the temporary file on its way out; the earlier file stays as
// it was, and the process ends by that signal.
TEST_F(SafeFileWrite, EndingSignalRemovesTheTemporaryFileWhereTheProgramAsked) {
    for (const int sig : endingSignals()) {
        for (const char* earlier : {"earlier\n", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (earlier ? ", replacing" : ", new name"));
            if (earlier)
                dir.write("a.hex", earlier);
            ChildSetup setup;
            setup.noCoreDump = true;
            const ChildEnd end = runInChild(
                [&] {
                    signal(sig, SIG_DFL);
                    vorel::removeTemporaryFilesOnSignals();
                    vorel::saveFileSafely(dir / "a.hex", raisesHalfway(sig));
                    return 0;
                },
                setup);
            ASSERT_NE(end.signal, 0) << "the save went on past the signal";
            EXPECT_EQ(end.signal, sig);
            if (earlier) {
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
                EXPECT_EQ(dir.read("a.hex"), earlier);
                ASSERT_EQ(unlink((dir / "a.hex").c_str()), 0);
            } else {
                EXPECT_EQ(dir.entries(), std::vector<std::string>{});
            }
        }
    }
}

// Where the program did not ask, the signal ends the process as it would
// without a save: the temporary file stays, and the earlier file is whole.
TEST_F(SafeFileWrite, EndingSignalLeavesTheTemporaryFileWhereTheProgramDidNotAsk) {
    dir.write("a.hex", "earlier\n");
    const ChildEnd end = runInChild([&] {
        signal(SIGTERM, SIG_DFL);
        vorel::saveFileSafely(dir / "a.hex", raisesHalfway(SIGTERM));
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(dir.read("a.hex"), "earlier\n");
    const std::vector<std::string> left = dir.temporaryFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(dir.read(left[0]), "");
}

// A save begun inside another's writer notes its own file too: a signal in
// its writer removes both temporary files, and neither target changes.
TEST_F(SafeFileWrite, EndingSignalInsideANestedSaveRemovesBothTemporaryFiles) {
    dir.write("a.hex", "earlier a\n");
    dir.write("b.hex", "earlier b\n");
    const ChildEnd end = runInChild([&] {
        signal(SIGTERM, SIG_DFL);
        vorel::removeTemporaryFilesOnSignals();
        vorel::saveFileSafely(dir / "a.hex", [&](std::ostream& os) {
            vorel::saveFileSafely(dir / "b.hex", [](std::ostream& inner) {
                if (raise(SIGTERM) != 0)
                    return false;
                inner << "inner\n";
                return true;
            });
            os << "outer\n";
            return true;
        });
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.hex", "b.hex"}));
    EXPECT_EQ(dir.read("a.hex"), "earlier a\n");
    EXPECT_EQ(dir.read("b.hex"), "earlier b\n");
}

std::atomic<int> caughtOnAnyThread{0};

void countOnAnyThread(int) {
    caughtOnAnyThread.fetch_add(1);
}

// Every signal's handler and flags, as sigaction reads them; kept in a fixed
// array, so that a child forked from threads may read them too.
struct Actions {
    uintptr_t handler[NSIG] = {};
    int flags[NSIG] = {};

    static Actions now() {
        Actions actions;
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction action {};
            sigaction(sig, nullptr, &action);
            actions.handler[sig] = reinterpret_cast<uintptr_t>(action.sa_handler);
            actions.flags[sig] = action.sa_flags;
        }
        return actions;
    }
    bool operator==(const Actions& other) const {
        return std::equal(std::begin(handler), std::end(handler), std::begin(other.handler)) &&
               std::equal(std::begin(flags), std::end(flags), std::begin(other.flags));
    }
    bool operator!=(const Actions& other) const { return !(*this == other); }
};

// While four threads save, the actions read as the program set them, again
// and again, and one that it sets meanwhile stands after the saves; SIGXFSZ
// stays at its default. Thousands of the signals it catches and ignores,
// sent to the process, leave it alive, its handler having counted them, with
// every save made.
TEST_F(SafeFileWrite, SavesChangeNoSignalActionOnAnyThread) {
    enum Outcome { allKept = 10, changedDuringSaves, changedAfter, notCounted, notSaved };
    const std::string& text = pageOfText;
    ChildSetup setup;
    setup.noCoreDump = true;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            signal(SIGINT, countOnAnyThread);
            signal(SIGHUP, SIG_IGN);
            signal(SIGTERM, SIG_DFL);
            signal(SIGXFSZ, SIG_DFL);
            Actions expected = Actions::now();
            std::atomic<bool> stop{false};
            std::atomic<bool> failed{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    const std::string name = dir / ("t" + std::to_string(t) + ".hex");
                    while (!stop)
                        if (vorel::saveFileSafely(name, writes(text)) != vorel::SaveResult::saved)
                            failed = true;
                });
            // Held back on the sending thread, so that they reach the others.
            threads.emplace_back([] {
                sigset_t sent;
                sigemptyset(&sent);
                sigaddset(&sent, SIGINT);
                sigaddset(&sent, SIGHUP);
                pthread_sigmask(SIG_BLOCK, &sent, nullptr);
                for (int n = 0; n < 20000; ++n) {
                    kill(getpid(), SIGINT);
                    kill(getpid(), SIGHUP);
                }
            });
            bool changed = false;
            for (int n = 0; n < 4000; ++n) {
                changed = changed || Actions::now() != expected;
                if (n == 2000) {
                    signal(SIGUSR1, countOnAnyThread);
                    expected = Actions::now();
                }
            }
            stop = true;
            for (std::thread& thread : threads)
                thread.join();
            if (changed)
                return int(changedDuringSaves);
            if (Actions::now() != expected)
                return int(changedAfter);
            if (failed)
                return int(notSaved);
            return int(caughtOnAnyThread > 0 ? allKept : notCounted);
        },
        setup);
    EXPECT_EQ(end.signal, 0) << "ended by " << strsignal(end.signal);
    EXPECT_EQ(end.status, allKept);
    EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
    for (const std::string& name : dir.entries())
        EXPECT_EQ(dir.read(name), text) << name;
}

// A program that holds SIGTERM back on every thread and waits for it in
// sigsuspend, while four threads save on the one CPU it runs on: the signal
// ends it at once, by SIGTERM, and every target it leaves is whole. A
// temporary file may stay, as nothing asked for its removal.
TEST_F(SafeFileWrite, EndingSignalEndsAProgramThatWaitsForItWhileOthersSave) {
    for (const int delayMs : {5, 20, 50}) {
        SCOPED_TRACE("signal after " + std::to_string(delayMs) + " ms");
        ChildSetup setup;
        setup.noCoreDump = true;
        setup.parentDeathSignal = SIGKILL;
        const pid_t child = startChild(
            [&] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(std::max(sched_getcpu(), 0), &one);
                sched_setaffinity(0, sizeof one, &one);
                signal(SIGTERM, SIG_DFL);
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                pthread_sigmask(SIG_BLOCK, &term, nullptr);
                std::vector<std::thread> savers;
                for (int t = 0; t < 4; ++t)
                    savers.emplace_back([&, t] {
                        const std::string name = dir / ("t" + std::to_string(t) + ".hex");
                        for (;;)
                            vorel::saveFileSafely(name, writes(pageOfText));
                    });
                sigset_t none;
                sigemptyset(&none);
                for (;;)
                    sigsuspend(&none);
                return 0;
            },
            setup);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGTERM);
        const std::optional<ChildEnd> ended = childEndWithin(child, std::chrono::seconds(2));
        if (!ended)
            kill(child, SIGKILL);
        const ChildEnd end = waitForChild(child);
        ASSERT_TRUE(ended) << "still running 2 s after SIGTERM";
        EXPECT_EQ(end.signal, SIGTERM);
        for (const std::string& name : dir.entries()) {
            if (name.rfind(".vorel", 0) != 0) {
                EXPECT_EQ(dir.read(name), pageOfText) << name;
            }
            ASSERT_EQ(unlink((dir / name).c_str()), 0);
        }
    }
}

// Where the rename and the removal are refused, the text is written in place
// and the result is that of the save; the file left behind is named, once
// per save, with the path the save gave it. A second save leaves, and names,
// a second file.
TEST_F(SafeFileWrite, TemporaryFileThatCannotBeRemovedIsNamed) {
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const FileFlag appendOnly(dir / "sub", FS_APPEND_FL);
    if (!appendOnly.isSet())
        GTEST_SKIP() << appendOnly.whyNot();
    const std::string target = dir / "sub/a.hex";
    // The second text is shorter, so that a save over the first that does
    // not truncate shows.
    const struct {
        const char* name;
        const char* text;
    } saves[] = {
        {"new name", "the first text, the longer one\n"},
        {"existing name", "second\n"},
    };
    std::vector<std::string> left;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        captureStderr();
        const vorel::SaveResult result = vorel::saveFileSafely(target, writes(save.text));
        const std::string err = capturedStderr();
        EXPECT_EQ(result, vorel::SaveResult::saved);
        EXPECT_EQ(dir.read("sub/a.hex"), save.text);
        const std::vector<std::string> now = dir.temporaryFiles("sub");
        ASSERT_EQ(now.size(), left.size() + 1) << err;
        const std::vector<std::string> name = namesAdded(left, now);
        ASSERT_EQ(name.size(), 1u);
        EXPECT_EQ(err, "ERROR: could not remove temporary file " + dir / "sub/" + name[0] + "\n");
        left = now;
    }
    std::vector<std::string> all = left;
    all.push_back("a.hex");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(dir.entries("sub"), all);
}

// A temporary file that is gone already is no leftover: the save, refused
// the rename, writes in place and says nothing.
TEST_F(SafeFileWrite, TemporaryFileRemovedMeanwhileIsNotNamed) {
    const auto removesIt = [&](std::ostream& os) {
        for (const std::string& name : dir.temporaryFiles())
            unlink((dir / name).c_str());
        os << "new\n";
        return true;
    };
    captureStderr();
    const vorel::SaveResult result = vorel::saveFileSafely(dir / "a.hex", removesIt);
    EXPECT_EQ(capturedStderr(), "");
    EXPECT_EQ(result, vorel::SaveResult::saved);
    EXPECT_EQ(dir.read("a.hex"), "new\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
}

// The handler writes nothing: the file it cannot remove stays, unnamed, and
// the process still ends by the signal, with the earlier file as it was.
TEST_F(SafeFileWrite, EndingSignalLeavesTheTemporaryFileItCannotRemoveUnnamed) {
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const FileFlag appendOnly(dir / "sub", FS_APPEND_FL);
    if (!appendOnly.isSet())
        GTEST_SKIP() << appendOnly.whyNot();
    for (const char* earlier : {static_cast<const char*>(nullptr), "earlier\n"}) {
        SCOPED_TRACE(earlier ? "replacing" : "new name");
        if (earlier)
            dir.write("sub/a.hex", earlier);
        const std::vector<std::string> before = dir.temporaryFiles("sub");
        const ChildEnd end = runInChild([&] {
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, STDERR_FILENO) < 0)
                return 1;
            signal(SIGTERM, SIG_DFL);
            vorel::removeTemporaryFilesOnSignals();
            vorel::saveFileSafely(dir / "sub/a.hex", raisesHalfway(SIGTERM));
            return 0;
        });
        EXPECT_EQ(end.signal, SIGTERM);
        const std::vector<std::string> now = dir.temporaryFiles("sub");
        ASSERT_EQ(now.size(), before.size() + 1);
        const std::vector<std::string> name = namesAdded(before, now);
        ASSERT_EQ(name.size(), 1u);
        EXPECT_EQ(dir.read("err"), "");
        if (earlier)
            EXPECT_EQ(dir.read("sub/a.hex"), earlier);
        else
            EXPECT_FALSE(exists(dir / "sub/a.hex"));
    }
}

// The handler writes no line on a file it cannot remove, whatever standard
// error is, so that nothing keeps the signal from ending the process: a full
// pipe that nobody reads, which would hold the handler in a write, a pipe
// without a reader, whose SIGPIPE would end the process in place of the
// signal, a pipe with room for less than a line longer than PIPE_BUF, which
// would take it in part and then wait, and a file, written to from an
// alternate stack of sysconf(_SC_SIGSTKSZ) bytes above an unmapped page, all
// get nothing. A program started afresh for each case saves a.hex and, from
// its writer, a.hex in an append-only folder (sub, or one whose path makes
// that line longer than PIPE_BUF), and raises SIGTERM in the inner writer:
// the outer temporary file is removed, the inner one stays, and both earlier
// files are whole.
TEST_F(SafeFileWrite, TemporaryFileThatCannotBeRemovedNeverKeepsTheSignalFromEndingTheProcess) {
    // The line that names a file in dir/deep is 54 bytes longer than the two
    // paths together, and the file's own path stays under PATH_MAX.
    std::string deep = "long";
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / deep).c_str(), 0755), 0);
    const size_t wanted = PIPE_BUF - 36;
    while (dir.path().size() + deep.size() < wanted) {
        const size_t rest = wanted - dir.path().size() - deep.size();
        deep += "/" + std::string(std::clamp<size_t>(rest - 1, 1, 200), 'd');
        ASSERT_EQ(mkdir((dir / deep).c_str(), 0755), 0) << strerror(errno);
    }
    const FileFlag appendOnly(dir / "sub", FS_APPEND_FL);
    const FileFlag deepAppendOnly(dir / deep, FS_APPEND_FL);
    if (!appendOnly.isSet())
        GTEST_SKIP() << appendOnly.whyNot();
    if (!deepAppendOnly.isSet())
        GTEST_SKIP() << deepAppendOnly.whyNot();
    enum StandardError { fullPipe, pipeWithRoomForAPage, pipeWithoutReader, file };
    // What the handler's path and the kernel's frame take on this CPU.
    const std::string signalStackBytes = std::to_string(sysconf(_SC_SIGSTKSZ));
    const struct {
        const char* name;
        StandardError err;
        const char* alternateStackBytes;
        std::string folder;
    } cases[] = {
        {"standard error a full pipe that nobody reads", fullPipe, nullptr, "sub"},
        {"standard error a pipe with room for a page, a longer line", pipeWithRoomForAPage, nullptr,
         deep},
        {"standard error a pipe without a reader", pipeWithoutReader, nullptr, "sub"},
        {"an alternate stack of sysconf(_SC_SIGSTKSZ) bytes, standard error a file", file,
         signalStackBytes.c_str(), "sub"},
    };
    // Far more than the process needs: one held by the line never ends.
    const std::chrono::seconds limit(10);
    dir.write("sub/a.hex", "earlier inner\n");
    dir.write(deep + "/a.hex", "earlier inner\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.hex", "earlier outer\n");
        const std::vector<std::string> before = dir.temporaryFiles(c.folder);
        std::optional<FullPipe> full;
        int err = -1;
        if (c.err == fullPipe || c.err == pipeWithRoomForAPage) {
            full.emplace();
            if (c.err == pipeWithRoomForAPage) {
                ASSERT_EQ(full->drain(PIPE_BUF), size_t{PIPE_BUF});
            }
            err = dup(full->writeEnd());
        } else if (c.err == pipeWithoutReader) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            close(ends[0]);
            err = ends[1];
        } else {
            err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        ASSERT_GE(err, 0) << strerror(errno);
        ChildSetup setup;
        setup.signalAtDefault = SIGTERM;
        setup.parentDeathSignal = SIGKILL;
        const std::string outer = dir / "a.hex", inner = dir / (c.folder + "/a.hex");
        const pid_t child = startChild(
            [&] {
                // SIGPIPE at its default too, as a program's is.
                signal(SIGPIPE, SIG_DFL);
                if (dup2(err, STDERR_FILENO) < 0)
                    return 1;
                const char* argv[] = {NESTED_SAVE_ENDED_BY_SIGNAL, outer.c_str(), inner.c_str(),
                                      c.alternateStackBytes, nullptr};
                execv(argv[0], const_cast<char* const*>(argv));
                return 127;
            },
            setup);
        close(err);
        const std::optional<ChildEnd> end = childEndWithin(child, limit);
        if (!end)
            kill(child, SIGKILL);
        waitForChild(child);
        if (!end) {
            ADD_FAILURE() << "the program still ran " << limit.count() << " s after the signal";
            // The kill left the outer temporary file; the next case counts
            // its own.
            for (const std::string& name : dir.temporaryFiles())
                unlink((dir / name).c_str());
            continue;
        }
        EXPECT_EQ(end->signal, SIGTERM) << "exit status " << end->status;
        EXPECT_EQ(dir.read("a.hex"), "earlier outer\n");
        EXPECT_EQ(dir.read(c.folder + "/a.hex"), "earlier inner\n");
        EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
        const std::vector<std::string> added = namesAdded(before, dir.temporaryFiles(c.folder));
        ASSERT_EQ(added.size(), 1u);
        if (c.err == fullPipe) {
            EXPECT_EQ(full->drain(), full->filler());
        } else if (c.err == pipeWithRoomForAPage) {
            EXPECT_EQ(full->drain(), full->filler() - PIPE_BUF);
        } else if (c.err == file) {
            EXPECT_EQ(dir.read("err"), "");
        }
    }
}

// With `stty tostop`, a background job that writes to its terminal is
// stopped by SIGTTOU, which no handler holds back: a handler that wrote there
// would stop the process with the signal it handles held, again at each
// SIGCONT. The program above runs as a background job of a session of its
// own on a new terminal with TOSTOP set, standard error that terminal, and
// ends by the SIGTERM raised in its inner writer, its inner temporary file
// left in the append-only folder and both earlier files whole.
TEST_F(SafeFileWrite, EndingSignalEndsABackgroundJobThatItsTerminalStopsOnWrite) {
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const FileFlag appendOnly(dir / "sub", FS_APPEND_FL);
    if (!appendOnly.isSet())
        GTEST_SKIP() << appendOnly.whyNot();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
        GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
    const std::string terminal = ptsname(master);
    dir.write("a.hex", "earlier outer\n");
    dir.write("sub/a.hex", "earlier inner\n");
    enum Outcome { endedBySignal = 10, stopped, otherEnd, noTerminal, noJob, ranOn };
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const std::string outer = dir / "a.hex", inner = dir / "sub/a.hex";
    const ChildEnd end = runInChild(
        [&] {
            // Its leader, the session's foreground, opens the terminal, which
            // becomes the session's own.
            termios modes{};
            const int tty = setsid() < 0 ? -1 : open(terminal.c_str(), O_RDWR);
            if (tty < 0 || tcgetattr(tty, &modes) != 0)
                return int(noTerminal);
            modes.c_lflag |= TOSTOP;
            if (tcsetattr(tty, TCSANOW, &modes) != 0)
                return int(noTerminal);
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_DFL);
                signal(SIGTERM, SIG_DFL);
                if (dup2(tty, STDERR_FILENO) < 0)
                    _exit(1);
                const char* argv[] = {NESTED_SAVE_ENDED_BY_SIGNAL, outer.c_str(), inner.c_str(),
                                      nullptr};
                execv(argv[0], const_cast<char* const*>(argv));
                _exit(127);
            }
            if (job < 0)
                return int(noJob);
            setpgid(job, job);
            // Far more than the job needs: one that runs on past it is held
            // by something.
            int status = 0;
            pid_t got = 0;
            for (int ms = 0; ms < 10000 && (got = waitpid(job, &status, WUNTRACED | WNOHANG)) == 0;
                 ms += 5)
                usleep(5000);
            if (got == 0) {
                kill(job, SIGKILL);
                waitpid(job, &status, 0);
                return int(ranOn);
            }
            if (got != job)
                return int(noJob);
            if (WIFSTOPPED(status)) {
                kill(job, SIGKILL);
                waitpid(job, &status, 0);
                return int(stopped);
            }
            return int(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? endedBySignal
                                                                          : otherEnd);
        },
        setup);
    close(master);
    EXPECT_EQ(end.status, endedBySignal) << "signal " << end.signal;
    EXPECT_EQ(dir.read("a.hex"), "earlier outer\n");
    EXPECT_EQ(dir.read("sub/a.hex"), "earlier inner\n");
    EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(dir.temporaryFiles("sub").size(), 1u);
}

// A save begun from the writer of another lands as it would alone, and the
// first one ends as it would have alone too: its temporary file is renamed
// over the earlier one.
TEST_F(SafeFileWrite, SaveBegunInsideASaveLandsAsAlone) {
    const struct {
        const char* name;
        const char* inner;
        const char* innerLeaves;
    } cases[] = {
        {"another name", "b.hex", "inner\n"},
        {"the same name", "a.hex", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.hex", "earlier\n");
        struct stat earlier;
        ASSERT_EQ(stat((dir / "a.hex").c_str(), &earlier), 0);
        vorel::SaveResult innerResult = vorel::SaveResult::notOpened;
        std::string innerFound;
        const auto outer = [&](std::ostream& os) {
            os << "outer, first\n";
            innerResult = vorel::saveFileSafely(dir / c.inner, writes("inner\n"));
            innerFound = dir.read(c.inner);
            os << "outer, second\n";
            return true;
        };
        EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", outer), vorel::SaveResult::saved);
        EXPECT_EQ(innerResult, vorel::SaveResult::saved);
        EXPECT_EQ(innerFound, "inner\n");
        EXPECT_EQ(dir.read("a.hex"), "outer, first\nouter, second\n");
        std::vector<std::string> names = {"a.hex"};
        if (c.innerLeaves) {
            EXPECT_EQ(dir.read(c.inner), c.innerLeaves);
            names.push_back(c.inner);
        }
        EXPECT_EQ(dir.entries(), names);
        struct stat now;
        ASSERT_EQ(stat((dir / "a.hex").c_str(), &now), 0);
        EXPECT_NE(now.st_ino, earlier.st_ino) << "written in place, not renamed";
        for (const std::string& name : names)
            ASSERT_EQ(unlink((dir / name).c_str()), 0);
    }
}

// A writer that starts a thread that saves and joins it waits for nothing
// but that save: both files land whole.
TEST_F(SafeFileWrite, WriterThatJoinsASavingThreadEnds) {
    enum Outcome { bothSaved = 10, firstNotSaved, otherNotSaved };
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const pid_t child = startChild(
        [&] {
            vorel::SaveResult otherResult = vorel::SaveResult::notOpened;
            const auto first = [&](std::ostream& os) {
                std::thread other([&] {
                    otherResult = vorel::saveFileSafely(dir / "b.hex", writes("second\n"));
                });
                other.join();
                os << "first\n";
                return true;
            };
            if (vorel::saveFileSafely(dir / "a.hex", first) != vorel::SaveResult::saved)
                return int(firstNotSaved);
            return int(otherResult == vorel::SaveResult::saved ? bothSaved : otherNotSaved);
        },
        setup);
    const std::optional<ChildEnd> ended = childEndWithin(child, std::chrono::seconds(10));
    if (!ended)
        kill(child, SIGKILL);
    waitForChild(child);
    ASSERT_TRUE(ended) << "the writer still waits after 10 s";
    EXPECT_EQ(ended->status, bothSaved);
    EXPECT_EQ(dir.read("a.hex"), "first\n");
    EXPECT_EQ(dir.read("b.hex"), "second\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.hex", "b.hex"}));
}

// However a save ends, a thrown text among them, the next one runs as alone.
TEST_F(SafeFileWrite, SaveAfterAnEndedOneRunsAsAlone) {
    const auto throws = [](std::ostream& os) -> bool {
        os << "half";
        throw std::runtime_error("out of words");
    };
    const auto fails = [](std::ostream& os) {
        os << "half";
        return false;
    };
    const auto savesInside = [&](std::ostream& os) {
        vorel::saveFileSafely(dir / "b.hex", writes("inner\n"));
        os << "outer\n";
        return true;
    };
    EXPECT_THROW(vorel::saveFileSafely(dir / "a.hex", throws), std::runtime_error);
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", writes("after a throw\n")),
              vorel::SaveResult::saved);
    EXPECT_EQ(dir.read("a.hex"), "after a throw\n");
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", fails), vorel::SaveResult::notWritten);
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", savesInside), vorel::SaveResult::saved);
    EXPECT_EQ(vorel::saveFileSafely(dir / "b.hex", writes("after a nested save\n")),
              vorel::SaveResult::saved);
    EXPECT_EQ(dir.read("a.hex"), "outer\n");
    EXPECT_EQ(dir.read("b.hex"), "after a nested save\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.hex", "b.hex"}));
}

// How a save of a whole text went: through its temporary file, renamed over
// the old one, or written in place, the old file keeping its text.
enum class SaveWay { replaced, inPlace, failed };

SaveWay saveAndSeeHow(const std::string& name, const std::function<bool(std::ostream&)>& writer) {
    // The old file, held open, keeps its inode from passing to the new one.
    const int held = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat before {};
    struct stat after {};
    const bool had = held >= 0 && fstat(held, &before) == 0;
    const bool saved = vorel::saveFileSafely(name, writer) == vorel::SaveResult::saved;
    const bool same = had && stat(name.c_str(), &after) == 0 && after.st_dev == before.st_dev &&
                      after.st_ino == before.st_ino;
    if (held >= 0)
        close(held);
    return !saved ? SaveWay::failed : same ? SaveWay::inPlace : SaveWay::replaced;
}

SaveWay saveAndSeeHow(const std::string& name, const std::string& text) {
    return saveAndSeeHow(name, writes(text));
}

// Saves the text over the name again and again on a thread of its own until
// it is stopped, and tells how its saves went: replaced when all were.
class SavingThread {
public:
    SavingThread(const std::string& name, const std::string& text)
        : thread([this, name, text] {
              while (!stopped) {
                  const SaveWay way = saveAndSeeHow(name, text);
                  inPlace += way == SaveWay::inPlace;
                  failed += way == SaveWay::failed;
              }
          }) {}
    SaveWay stop() {
        stopped = true;
        thread.join();
        return failed > 0 ? SaveWay::failed : inPlace > 0 ? SaveWay::inPlace : SaveWay::replaced;
    }

private:
    std::atomic<bool> stopped{false};
    std::atomic<int> inPlace{0};
    std::atomic<int> failed{0};
    // Last, so that it starts once the rest is there.
    std::thread thread;
};

// A child forked while another thread saves, as a program started then
// would be, has every action its parent has, SIGXFSZ at its default among
// them, and SIGTERM ends it at once; every save of the parent goes through
// its temporary file.
TEST_F(SafeFileWrite, ChildStartedDuringASaveHasItsParentsActions) {
    enum Outcome {
        allWell = 10,
        childRanOn,
        actionsDiffer,
        childEndedOtherwise,
        savedInPlace,
        notSaved
    };
    const std::string& text = pageOfText;
    dir.write("a.hex", text);
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            signal(SIGINT, countOnAnyThread);
            signal(SIGHUP, SIG_IGN);
            signal(SIGXFSZ, SIG_DFL);
            const Actions parents = Actions::now();
            SavingThread saver(dir / "a.hex", text);
            std::vector<pid_t> children;
            for (int n = 0; n < 100; ++n) {
                const pid_t child = fork();
                if (child == 0) {
                    if (Actions::now() != parents)
                        _exit(actionsDiffer);
                    raise(SIGTERM);
                    _exit(childRanOn);
                }
                if (child > 0)
                    children.push_back(child);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            int worst = allWell;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            for (const pid_t child : children) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                const auto ended = childEndWithin(child, std::max(left, {}));
                if (!ended)
                    kill(child, SIGKILL);
                const int outcome = !ended                     ? childRanOn
                                    : ended->signal == SIGTERM ? allWell
                                    : ended->signal == 0       ? ended->status
                                                               : childEndedOtherwise;
                worst = std::max(worst, outcome);
                waitForChild(child);
            }
            const SaveWay saves = saver.stop();
            if (worst != allWell)
                return worst;
            if (saves == SaveWay::failed)
                return int(notSaved);
            return int(saves == SaveWay::inPlace ? savedInPlace : allWell);
        },
        setup);
    EXPECT_EQ(end.status, allWell);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    EXPECT_EQ(dir.read("a.hex"), text);
}

// The action that a program's own SIGTERM handler found, and forwards to.
struct sigaction forwardedTo {};
std::atomic<int> forwardedRounds{0};
// The exit status of a program whose signal kept coming back to its handler.
constexpr int forwardedAgainAndAgain = 99;

// A handler of the program's own that forwards the signal to the one before
// it, as crash reporters and language runtimes do with signals they do not
// own.
void forwardToPrevious(int sig) {
    if (forwardedRounds.fetch_add(1) == 100)
        _exit(forwardedAgainAndAgain);
    forwardedTo.sa_handler(sig);
}

// Takes a frame of the stack at each call, until there is none left: each
// frame is read by the next call, so none can be given back early.
char deeper(size_t depth, const volatile char* above) {
    volatile char frame[1024];
    frame[0] = above[0];
    if (depth == 0)
        return frame[0];
    return deeper(depth - 1, frame);
}

// Where the program asked, a signal reaches the handler by other roads than a
// plain delivery: in a child forked inside a writer, which inherits the
// handler and the parent's files; through a handler that the program set
// later and that forwards to it; on the program's alternate stack, after the
// writer's stack overflowed. Each program has `sig` at its default when it
// asks, and saves over an earlier file. A child removes only the files that
// it made, so the parent's save still lands through its rename; every other
// road ends the process by the signal, its files removed.
TEST_F(SafeFileWrite, EndingSignalRemovesOnlyItsOwnProcessFilesByEveryRoad) {
    enum Outcome { landed = 10, savedInPlace, notSaved, childEndedOtherwise, ranOn };
    const std::string& text = pageOfText;
    // A child forked in the writer, as a program started from it would be,
    // and ended by SIGTERM before it execs, having run `beforeItEnds`.
    const auto forksAChildThatIsEnded = [&](std::function<void()> beforeItEnds) {
        return [&, beforeItEnds] {
            const SaveWay way = saveAndSeeHow(dir / "a.hex", [&](std::ostream& os) {
                const pid_t child = fork();
                if (child == 0) {
                    beforeItEnds();
                    raise(SIGTERM);
                    _exit(ranOn);
                }
                if (child < 0 || waitForChild(child).signal != SIGTERM)
                    return false;
                os << text;
                return true;
            });
            return int(way == SaveWay::replaced  ? landed
                       : way == SaveWay::inPlace ? savedInPlace
                                                 : notSaved);
        };
    };
    const struct {
        const char* name;
        int sig;
        // Where it is set, the program exits with `landed`, its save renamed
        // over the earlier file; else the signal ends it.
        bool lands;
        std::function<int()> program;
    } cases[] = {
        {"a child forked in the writer and ended before it execs", SIGTERM, true,
         forksAChildThatIsEnded([] {})},
        {"a child forked in the writer that saves before it execs", SIGTERM, true,
         forksAChildThatIsEnded([&] {
             vorel::saveFileSafely(dir / "b.hex", raisesHalfway(SIGTERM));
             _exit(ranOn);
         })},
        {"a handler of the program's own that forwards to the one before it", SIGTERM, false,
         [&] {
             struct sigaction forwarding {};
             forwarding.sa_handler = forwardToPrevious;
             sigaction(SIGTERM, &forwarding, &forwardedTo);
             vorel::saveFileSafely(dir / "a.hex", raisesHalfway(SIGTERM));
             return int(ranOn);
         }},
        {"a stack overflow in the writer, with an alternate signal stack", SIGSEGV, false,
         [&] {
             static std::vector<char> altStack(SIGSTKSZ);
             stack_t alternate{};
             alternate.ss_sp = altStack.data();
             alternate.ss_size = altStack.size();
             // An unlimited stack would grow into the whole memory first.
             struct rlimit stackLimit {};
             getrlimit(RLIMIT_STACK, &stackLimit);
             stackLimit.rlim_cur = std::min<rlim_t>(stackLimit.rlim_cur, 8 << 20);
             if (sigaltstack(&alternate, nullptr) != 0 || setrlimit(RLIMIT_STACK, &stackLimit) != 0)
                 return int(notSaved);
             volatile size_t endless = SIZE_MAX;
             vorel::saveFileSafely(dir / "a.hex", [&](std::ostream& os) {
                 const volatile char start = 0;
                 os << deeper(endless, &start);
                 return true;
             });
             return int(ranOn);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.hex", "earlier\n");
        ChildSetup setup;
        setup.signalAtDefault = c.sig;
        setup.noCoreDump = true;
        setup.parentDeathSignal = SIGKILL;
        const ChildEnd end = runInChild(
            [&] {
                vorel::removeTemporaryFilesOnSignals();
                return c.program();
            },
            setup);
        if (c.lands) {
            EXPECT_EQ(end.status, landed);
            EXPECT_EQ(dir.read("a.hex"), text);
        } else {
            EXPECT_EQ(end.signal, c.sig) << "exit status " << end.status;
            EXPECT_EQ(dir.read("a.hex"), "earlier\n");
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    }
}

// Why this process cannot make a PID namespace, in the system's words; none
// where it can.
std::optional<std::string> whyNoPidNamespace() {
    const ChildEnd end = runInChild([] { return unshare(CLONE_NEWPID) == 0 ? 0 : errno; });
    if (end.signal == 0 && end.status == 0)
        return std::nullopt;
    return std::string("this process cannot make a PID namespace: ") +
           (end.signal == 0 ? strerror(end.status) : "the child that tried was ended by a signal");
}

// The kernel drops a signal sent at its default action to the first process
// of a PID namespace. There a read on the main thread, while another thread
// saves, goes on through a stream of SIGTERMs as it would without a save,
// and every save goes through its temporary file; asked to remove temporary
// files on signals, that process takes over no action.
TEST_F(SafeFileWrite, FirstProcessOfAPidNamespaceGoesOnAndTakesNothingOver) {
    if (const auto why = whyNoPidNamespace())
        GTEST_SKIP() << *why;
    enum Outcome {
        wentOn = 10,
        readFailed,
        notSaved,
        savedInPlace,
        notWhole,
        tookOver,
        ranOn,
        endedOtherwise,
        noNamespace
    };
    const std::string& text = pageOfText;
    dir.write("a.hex", text);
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            int pipeEnds[2];
            if (unshare(CLONE_NEWPID) != 0 || pipe(pipeEnds) != 0)
                return int(noNamespace);
            const pid_t first = fork();
            if (first == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                close(pipeEnds[1]);
                SavingThread saver(dir / "a.hex", text);
                char byte = 0;
                const ssize_t got = ::read(pipeEnds[0], &byte, 1);
                const SaveWay saves = saver.stop();
                if (got != 1)
                    _exit(readFailed);
                if (saves != SaveWay::replaced)
                    _exit(saves == SaveWay::failed ? notSaved : savedInPlace);
                if (dir.read("a.hex") != text)
                    _exit(notWhole);
                // One thread again, as the call wants.
                const Actions before = Actions::now();
                vorel::removeTemporaryFilesOnSignals();
                if (Actions::now() != before)
                    _exit(tookOver);
                _exit(saveAndSeeHow(dir / "a.hex", text) == SaveWay::replaced ? wentOn
                                                                              : savedInPlace);
            }
            if (first < 0)
                return int(noNamespace);
            close(pipeEnds[0]);
            // A first process that ended early says why by its status, not
            // by a broken pipe here.
            signal(SIGPIPE, SIG_IGN);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until) {
                kill(first, SIGTERM);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const char byte = 'x';
            // Where it fails, the first process has ended and says why.
            (void)!::write(pipeEnds[1], &byte, 1);
            const std::optional<ChildEnd> ended = childEndWithin(first, std::chrono::seconds(15));
            if (!ended)
                kill(first, SIGKILL);
            waitForChild(first);
            if (!ended)
                return int(ranOn);
            return ended->signal == 0 ? ended->status : int(endedOtherwise);
        },
        setup);
    EXPECT_EQ(end.status, wentOn);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    EXPECT_EQ(dir.read("a.hex"), text);
}

// The open of an empty name fails, but only after the temporary file would
// have been made in the working folder and the writer called; the save
// refuses the name first. The child's status tells what it saw.
TEST_F(SafeFileWrite, EmptyNameIsRefusedBeforeAnythingIsMade) {
    enum Outcome { refusedUnwritten = 10, refusedAfterWriting, notRefused };
    ChildSetup setup;
    setup.folder = dir.path();
    const ChildEnd end = runInChild(
        [] {
            bool writerCalled = false;
            const vorel::SaveResult result = vorel::saveFileSafely("", [&](std::ostream& os) {
                writerCalled = true;
                os << "text\n";
                return true;
            });
            if (result != vorel::SaveResult::notOpened)
                return int(notRefused);
            return int(writerCalled ? refusedAfterWriting : refusedUnwritten);
        },
        setup);
    EXPECT_EQ(end.status, refusedUnwritten);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// The handler removes every noted file, so a temporary file is always one
// that its own open created, whatever flags the caller gave: an existing file
// is neither opened, truncated nor removed.
TEST_F(SafeFileWrite, TemporaryFileIsNeverAnExistingFile) {
    const struct {
        const char* name;
        int flags;
    } cases[] = {
        {"write only", O_WRONLY},
        {"created and truncated", O_WRONLY | O_CREAT | O_TRUNC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.hex", "earlier\n");
        {
            vorel::TemporaryName file;
            errno = 0;
            const int fd = file.create(dir / "a.hex", c.flags | O_CLOEXEC, 0600);
            const int openError = errno;
            if (fd >= 0)
                close(fd);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(openError, EEXIST);
            file.remove();
            EXPECT_FALSE(file.renameOver(dir / "b.hex"));
        }
        EXPECT_EQ(dir.read("a.hex"), "earlier\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    }
}

} // namespace
