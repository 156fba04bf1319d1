// What a direct save shows beyond the names that users meet (those stand in
// the table of tests/hardening/FileReplaceTest.cpp, run through the save and
// through the program): a text that fails or throws leaves the target as it
// was, a FIFO is written and not replaced, the temporary file sits beside the
// target and is not inherited, every signal that ends the process removes it,
// and one that the folder will not let go is named on standard error; a save
// on another thread waits for its turn, one begun inside another's writer or
// of an empty name is refused before it makes anything, and the temporary
// file is never a file that was there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CapturedStderr.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileFlag.h"
#include "tests/support/TempFolder.h"
#include "utils/SafeFileWrite.h"
#include "utils/SaveSignals.h"

#if defined(__SANITIZE_THREAD__)
#define VOREL_SIGNALS_PUT_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOREL_SIGNALS_PUT_OFF 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

// ThreadSanitizer hands a signal that arrives outside a blocking call to its
// handler only later, and drops it where the action is the default again by
// then, or in a child forked from threads; a case that needs such a signal
// to end the process cannot run under it.
#ifdef VOREL_SIGNALS_PUT_OFF
constexpr const char* whySignalsPutOff =
    "ThreadSanitizer puts a signal off, and may never hand it on: where the action is the "
    "default by then, or in a child forked from threads";
#else
constexpr const char* whySignalsPutOff = nullptr;
#endif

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

// A signal that ends the process while the text is made removes the
// temporary file on its way out; the earlier file stays as it was, and the
// process ends by that signal.
TEST_F(SafeFileWrite, EndingSignalRemovesTheTemporaryFile) {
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
                    const auto interrupted = [&](std::ostream& os) {
                        os << "half";
                        raise(sig);
                        os << " and the rest\n";
                        return true;
                    };
                    vorel::saveFileSafely(dir / "a.hex", interrupted);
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

volatile sig_atomic_t caught = 0;

void (*actionOf(int sig))(int) {
    struct sigaction action {};
    sigaction(sig, nullptr, &action);
    return action.sa_handler;
}

void countSignal(int) {
    caught = caught + 1;
}

// A signal the process ignores or catches does not end it, so the save goes
// on and finishes; after the save every signal has the action it had before,
// SIGXFSZ too, which the save ignores while it runs.
TEST_F(SafeFileWrite, SignalsKeepTheirActionsAroundASave) {
    enum Outcome { savedAndKept = 10, notSaved, actionChanged, handlerNotRun };
    const struct {
        const char* name;
        void (*action)(int);
    } cases[] = {
        {"ignored", SIG_IGN},
        {"caught", countSignal},
        {"default, not raised", SIG_DFL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int result =
            runInChild([&] {
                signal(SIGTERM, c.action);
                signal(SIGINT, SIG_DFL);
                const auto raising = [&](std::ostream& os) {
                    if (c.action != SIG_DFL)
                        raise(SIGTERM);
                    os << "new\n";
                    return true;
                };
                std::vector<void (*)(int)> before(NSIG);
                for (int sig = 1; sig < NSIG; ++sig)
                    before[sig] = actionOf(sig);
                if (vorel::saveFileSafely(dir / "a.hex", raising) != vorel::SaveResult::saved)
                    return int(notSaved);
                for (int sig = 1; sig < NSIG; ++sig)
                    if (actionOf(sig) != before[sig])
                        return int(actionChanged);
                if (actionOf(SIGTERM) != c.action || actionOf(SIGXFSZ) != SIG_DFL)
                    return int(actionChanged);
                if (c.action == countSignal && caught != 1)
                    return int(handlerNotRun);
                return int(savedAndKept);
            }).status;
        EXPECT_EQ(result, savedAndKept);
        EXPECT_EQ(dir.read("a.hex"), "new\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
        ASSERT_EQ(unlink((dir / "a.hex").c_str()), 0);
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

// The signal handler names the file it cannot remove too, and the process
// still ends by the signal, with the earlier file as it was.
TEST_F(SafeFileWrite, EndingSignalNamesTheTemporaryFileItCannotRemove) {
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
            vorel::saveFileSafely(dir / "sub/a.hex", [](std::ostream& os) {
                os << "half";
                raise(SIGTERM);
                os << " and the rest\n";
                return true;
            });
            return 0;
        });
        EXPECT_EQ(end.signal, SIGTERM);
        const std::vector<std::string> now = dir.temporaryFiles("sub");
        ASSERT_EQ(now.size(), before.size() + 1);
        const std::vector<std::string> name = namesAdded(before, now);
        ASSERT_EQ(name.size(), 1u);
        EXPECT_EQ(dir.read("err"),
                  "ERROR: could not remove temporary file " + dir / "sub/" + name[0] + "\n");
        if (earlier)
            EXPECT_EQ(dir.read("sub/a.hex"), earlier);
        else
            EXPECT_FALSE(exists(dir / "sub/a.hex"));
    }
}

// A save begun from the writer of another would wait for itself. It is
// refused before it makes or changes anything, and the first save ends as it
// would have alone: its temporary file is renamed over the earlier one.
TEST_F(SafeFileWrite, SaveBegunInsideASaveIsRefused) {
    const struct {
        const char* name;
        const char* inner;
    } cases[] = {
        {"another name", "b.hex"},
        {"the same name", "a.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.hex", "earlier\n");
        struct stat earlier;
        ASSERT_EQ(stat((dir / "a.hex").c_str(), &earlier), 0);
        vorel::SaveResult innerResult = vorel::SaveResult::saved;
        bool innerWriterCalled = false;
        std::vector<std::string> before, after;
        const auto inner = [&] {
            innerResult = vorel::saveFileSafely(dir / c.inner, [&](std::ostream& os) {
                innerWriterCalled = true;
                os << "inner\n";
                return true;
            });
        };
        const auto outer = [&](std::ostream& os) {
            os << "outer, first\n";
            before = dir.entries();
            inner();
            after = dir.entries();
            os << "outer, second\n";
            return true;
        };
        EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", outer), vorel::SaveResult::saved);
        EXPECT_EQ(innerResult, vorel::SaveResult::notOpened);
        EXPECT_FALSE(innerWriterCalled);
        EXPECT_EQ(after, before);
        EXPECT_EQ(dir.read("a.hex"), "outer, first\nouter, second\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
        struct stat now;
        ASSERT_EQ(stat((dir / "a.hex").c_str(), &now), 0);
        EXPECT_NE(now.st_ino, earlier.st_ino) << "written in place, not renamed";
        ASSERT_EQ(unlink((dir / "a.hex").c_str()), 0);
    }
}

// A save begun on another thread waits until the one under way has ended,
// and then runs: its writer finds the first file in place and whole, and
// while the first save runs, nothing of the second is in the folder.
TEST_F(SafeFileWrite, SaveOnAnotherThreadWaitsForItsTurn) {
    dir.write("a.hex", "earlier\n");
    vorel::SaveResult otherResult = vorel::SaveResult::notOpened;
    std::string otherFound;
    std::vector<std::string> during;
    std::thread other;
    const auto first = [&](std::ostream& os) {
        other = std::thread([&] {
            otherResult = vorel::saveFileSafely(dir / "b.hex", [&](std::ostream& os) {
                otherFound = dir.read("a.hex");
                os << "second\n";
                return true;
            });
        });
        // Room for the other save to run, were it not made to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        during = dir.entries();
        os << "first\n";
        return true;
    };
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", first), vorel::SaveResult::saved);
    other.join();
    EXPECT_EQ(otherResult, vorel::SaveResult::saved);
    EXPECT_EQ(otherFound, "first\n");
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[1], "a.hex");
    EXPECT_EQ(dir.read("a.hex"), "first\n");
    EXPECT_EQ(dir.read("b.hex"), "second\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.hex", "b.hex"}));
}

// Saves on several threads, one of them ended by a signal: whichever thread
// the handler runs on, no temporary file is left, and no file but whole ones.
TEST_F(SafeFileWrite, EndingSignalDuringSavesOnSeveralThreadsLeavesNoTemporaryFile) {
    if (whySignalsPutOff)
        GTEST_SKIP() << whySignalsPutOff;
    for (const int delayMs : {5, 20, 50}) {
        SCOPED_TRACE("signal after " + std::to_string(delayMs) + " ms");
        ChildSetup setup;
        setup.noCoreDump = true;
        const pid_t child = startChild(
            [&] {
                signal(SIGTERM, SIG_DFL);
                std::vector<std::thread> savers;
                for (int t = 0; t < 4; ++t)
                    savers.emplace_back([&, t] {
                        const std::string name = dir / ("t" + std::to_string(t) + ".hex");
                        for (;;)
                            vorel::saveFileSafely(name, writes(pageOfText));
                    });
                for (std::thread& saver : savers)
                    saver.join();
                return 0;
            },
            setup);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGTERM);
        const ChildEnd end = waitForChild(child);
        EXPECT_EQ(end.signal, SIGTERM);
        EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
        for (const std::string& name : dir.entries()) {
            EXPECT_EQ(dir.read(name), pageOfText) << name;
            ASSERT_EQ(unlink((dir / name).c_str()), 0);
        }
    }
}

// How a save of a whole text went: through its temporary file, renamed over
// the old one, or written in place, the old file keeping its text.
enum class SaveWay { replaced, inPlace, failed };

SaveWay saveAndSeeHow(const std::string& name, const std::string& text) {
    // The old file, held open, keeps its inode from passing to the new one.
    const int held = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat before {};
    struct stat after {};
    const bool had = held >= 0 && fstat(held, &before) == 0;
    const bool saved = vorel::saveFileSafely(name, writes(text)) == vorel::SaveResult::saved;
    const bool same = had && stat(name.c_str(), &after) == 0 && after.st_dev == before.st_dev &&
                      after.st_ino == before.st_ino;
    if (held >= 0)
        close(held);
    return !saved ? SaveWay::failed : same ? SaveWay::inPlace : SaveWay::replaced;
}

std::atomic<int> caughtOnAnyThread{0};

void countOnAnyThread(int) {
    caughtOnAnyThread.fetch_add(1);
}

// A signal that the process catches or ignores keeps its action on every
// thread while others save, so thousands of each, sent to the process, leave
// it alive, its handler having counted them, with every save made.
TEST_F(SafeFileWrite, CaughtAndIgnoredSignalsKeepTheirActionsOnEveryThread) {
    enum Outcome { livedAndCounted = 10, notCounted, notSaved };
    const std::string& text = pageOfText;
    ChildSetup setup;
    setup.noCoreDump = true;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            signal(SIGINT, countOnAnyThread);
            signal(SIGHUP, SIG_IGN);
            std::atomic<bool> stop{false};
            std::atomic<bool> failed{false};
            std::vector<std::thread> savers;
            for (int t = 0; t < 4; ++t)
                savers.emplace_back([&, t] {
                    const std::string name = dir / ("t" + std::to_string(t) + ".hex");
                    while (!stop)
                        if (vorel::saveFileSafely(name, writes(text)) != vorel::SaveResult::saved)
                            failed = true;
                });
            // Held back on the sending thread, so that they reach the savers.
            sigset_t sent;
            sigemptyset(&sent);
            sigaddset(&sent, SIGINT);
            sigaddset(&sent, SIGHUP);
            pthread_sigmask(SIG_BLOCK, &sent, nullptr);
            for (int n = 0; n < 20000; ++n) {
                kill(getpid(), SIGINT);
                kill(getpid(), SIGHUP);
            }
            stop = true;
            for (std::thread& saver : savers)
                saver.join();
            if (failed)
                return int(notSaved);
            return int(caughtOnAnyThread > 0 ? livedAndCounted : notCounted);
        },
        setup);
    EXPECT_EQ(end.signal, 0) << "ended by " << strsignal(end.signal);
    EXPECT_EQ(end.status, livedAndCounted);
    EXPECT_EQ(dir.temporaryFiles(), std::vector<std::string>{});
    for (const std::string& name : dir.entries())
        EXPECT_EQ(dir.read(name), text) << name;
}

// A child forked while another thread saves holds no note of its parent's
// temporary file: SIGTERM ends it at once, and it removes nothing, so every
// save of the parent goes through its temporary file.
TEST_F(SafeFileWrite, ChildForkedDuringASaveEndsAtOnceAndLeavesTheFileAlone) {
    if (whySignalsPutOff)
        GTEST_SKIP() << whySignalsPutOff;
    enum Outcome { allWell = 10, childRanOn, childEndedOtherwise, savedInPlace, notSaved };
    const std::string& text = pageOfText;
    dir.write("a.hex", text);
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            std::atomic<bool> stop{false};
            std::atomic<int> inPlace{0};
            std::atomic<int> failed{0};
            std::thread saver([&] {
                while (!stop) {
                    const SaveWay way = saveAndSeeHow(dir / "a.hex", text);
                    inPlace += way == SaveWay::inPlace;
                    failed += way == SaveWay::failed;
                }
            });
            std::vector<pid_t> children;
            for (int n = 0; n < 100; ++n) {
                const pid_t child = fork();
                if (child == 0) {
                    raise(SIGTERM);
                    _exit(0);
                }
                if (child > 0)
                    children.push_back(child);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            int ranOn = 0;
            int otherwise = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            for (const pid_t child : children) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                const auto ended = childEndWithin(child, std::max(left, {}));
                if (!ended) {
                    kill(child, SIGKILL);
                    ++ranOn;
                } else if (ended->signal != SIGTERM) {
                    ++otherwise;
                }
                waitForChild(child);
            }
            stop = true;
            saver.join();
            if (ranOn > 0)
                return int(childRanOn);
            if (otherwise > 0)
                return int(childEndedOtherwise);
            if (failed > 0)
                return int(notSaved);
            return int(inPlace > 0 ? savedInPlace : allWell);
        },
        setup);
    EXPECT_EQ(end.status, allWell);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    EXPECT_EQ(dir.read("a.hex"), text);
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

// The first process of a PID namespace is not ended by a signal at its
// default action: the kernel drops it. A SIGTERM during a save still removes
// the temporary file, and that save ends in place; the process goes on, and
// every later save runs as before. Outside a save the kernel drops the
// signal at once, so it is sent over and over until the saves have been
// struck often enough.
TEST_F(SafeFileWrite, ProcessThatTheSignalDoesNotEndGoesOn) {
    if (const auto why = whyNoPidNamespace())
        GTEST_SKIP() << *why;
    enum Outcome { wentOn = 10, notSaved, notWhole, notStruck, ranOn, endedOtherwise, noNamespace };
    const std::string& text = pageOfText;
    dir.write("a.hex", text);
    ChildSetup setup;
    setup.parentDeathSignal = SIGKILL;
    const ChildEnd end = runInChild(
        [&] {
            if (unshare(CLONE_NEWPID) != 0)
                return int(noNamespace);
            const pid_t first = fork();
            if (first == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(8);
                for (int struck = 0; struck < 20;) {
                    const SaveWay way = saveAndSeeHow(dir / "a.hex", text);
                    if (way == SaveWay::failed)
                        _exit(notSaved);
                    if (dir.read("a.hex") != text)
                        _exit(notWhole);
                    struck += way == SaveWay::inPlace;
                    if (std::chrono::steady_clock::now() > giveUp)
                        _exit(notStruck);
                }
                _exit(wentOn);
            }
            if (first < 0)
                return int(noNamespace);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            std::optional<ChildEnd> ended;
            while (!(ended = childEndWithin(first, {}))) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(first, SIGKILL);
                    waitForChild(first);
                    return int(ranOn);
                }
                kill(first, SIGTERM);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            waitForChild(first);
            return ended->signal == 0 ? ended->status : int(endedOtherwise);
        },
        setup);
    EXPECT_EQ(end.status, wentOn);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    EXPECT_EQ(dir.read("a.hex"), text);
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
    const auto refusedInside = [&](std::ostream& os) {
        vorel::saveFileSafely(dir / "b.hex", writes("inner\n"));
        os << "outer\n";
        return true;
    };
    EXPECT_THROW(vorel::saveFileSafely(dir / "a.hex", throws), std::runtime_error);
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", writes("after a throw\n")),
              vorel::SaveResult::saved);
    EXPECT_EQ(dir.read("a.hex"), "after a throw\n");
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", fails), vorel::SaveResult::notWritten);
    EXPECT_EQ(vorel::saveFileSafely(dir / "a.hex", refusedInside), vorel::SaveResult::saved);
    EXPECT_EQ(vorel::saveFileSafely(dir / "b.hex", writes("after a refusal\n")),
              vorel::SaveResult::saved);
    EXPECT_EQ(dir.read("a.hex"), "outer\n");
    EXPECT_EQ(dir.read("b.hex"), "after a refusal\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.hex", "b.hex"}));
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

// The signal handler removes whatever name is noted, so the temporary file
// is always one that its own open created, whatever flags the caller gave:
// an existing file is neither opened, truncated nor removed.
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
        errno = 0;
        const int fd = vorel::createTemporary((dir / "a.hex").c_str(), c.flags | O_CLOEXEC, 0600);
        const int openError = errno;
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(openError, EEXIST);
        vorel::removeTemporary();
        EXPECT_EQ(dir.read("a.hex"), "earlier\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.hex"});
    }
}

} // namespace
