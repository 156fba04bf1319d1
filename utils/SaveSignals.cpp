#include "utils/SaveSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace vorel {
namespace {

// Set once by the program before it saves, then only read.
bool asked = false;

// The temporary files that exist, innermost first, for the handler: a save
// begun inside another's writer notes its own before the other's. Changed
// only with the ending signals held back, on the program's one thread.
std::atomic<const TemporaryName*> innermost{nullptr};
static_assert(std::atomic<const TemporaryName*>::is_always_lock_free, "the handler reads it");

// Whether a signal that a handler may catch ends the process by default: all
// but those that are ignored, stop or continue it. SIGXFSZ is left out: it is
// ignored instead, so that a file size limit shows as a failed write.
bool endsTheProcess(int sig) {
    static const int spared[] = {SIGKILL,  SIGSTOP, SIGCHLD, SIGCONT, SIGURG,
                                 SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ};
    return std::find(std::begin(spared), std::end(spared), sig) == std::end(spared);
}

// The signals of endsTheProcess(); those that the C library keeps for itself
// are refused by sigaddset and stay out.
const sigset_t& endingSet() {
    static const sigset_t set = [] {
        sigset_t all;
        sigemptyset(&all);
        for (int sig = 1; sig < NSIG; ++sig)
            if (endsTheProcess(sig))
                sigaddset(&all, sig);
        return all;
    }();
    return set;
}

// Holds the ending signals back for a scope, where the program asked.
class SignalsHeld {
public:
    SignalsHeld() {
        if (asked)
            pthread_sigmask(SIG_BLOCK, &endingSet(), &before);
    }
    ~SignalsHeld() {
        if (asked)
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before;
};

// unlink(2): false where the file is there and stays.
bool removed(const char* name) {
    return unlink(name) == 0 || errno == ENOENT;
}

// Whether the signal has its default action.
bool atDefault(int sig) {
    struct sigaction action {};
    return sigaction(sig, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_DFL;
}

} // namespace

void TemporaryName::removeAllAndEnd(int sig) {
    const int savedErrno = errno;
    // Nothing is written: whatever standard error is (a full pipe, one
    // without a reader, the terminal of a background job), a write could
    // wait or raise a signal of its own, and the process must end by the one
    // it was sent. A file that cannot be removed stays, unnamed.
    //
    // A child forked during a save inherits the list, but the files in it
    // are its parent's, whose save goes on.
    const pid_t self = getpid();
    for (const TemporaryName* file = innermost; file != nullptr; file = file->outer)
        if (file->maker == self)
            unlink(file->path.c_str());
    // Set back here rather than by the kernel on entry: a handler that the
    // program set later may forward the signal here, and its own action must
    // not catch the signal raised again. Held back, as a signal is in its own
    // handler, it ends the process once the handlers return.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(sig, &byDefault, nullptr);
    raise(sig);
    errno = savedErrno;
}

void removeTemporaryFilesOnSignals() {
    // The kernel drops a signal at its default action sent to the first
    // process of a PID namespace, SIGXFSZ among them, but for SIGKILL and
    // SIGSTOP from outside it. A handler would make those signals end it, so
    // nothing there is taken over, and a crash there may leave a file.
    if (getpid() == 1)
        return;
    asked = true;
    struct sigaction removal {};
    removal.sa_handler = TemporaryName::removeAllAndEnd;
    removal.sa_mask = endingSet();
    // On the program's alternate stack where it set one, so that a writer
    // that overflows its stack still has its files removed.
    removal.sa_flags = SA_ONSTACK;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    for (int sig = 1; sig < NSIG; ++sig) {
        if ((endsTheProcess(sig) || sig == SIGXFSZ) && atDefault(sig))
            sigaction(sig, sig == SIGXFSZ ? &ignored : &removal, nullptr);
    }
}

void TemporaryName::note() {
    exists = true;
    if (asked) {
        maker = getpid();
        outer = innermost;
        innermost = this;
    }
}

void TemporaryName::forget() {
    exists = false;
    if (asked)
        innermost = outer;
}

TemporaryName::~TemporaryName() {
    remove();
    // Named last, once the save has ended, with the ending signals let
    // through: a line that waits for a reader of standard error, or raises
    // SIGPIPE, never costs the file that the save was writing.
    if (left)
        writeAll(STDERR_FILENO, notRemoved.data(), notRemoved.size());
}

int TemporaryName::create(const std::string& name, int flags, mode_t mode) {
    path = name;
    // Made with the file, so that naming it where it stays needs no memory.
    notRemoved = "ERROR: could not remove temporary file " + name + "\n";
    int fd = -1;
    {
        SignalsHeld held;
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0)
            note();
    }
    if (fd >= 0 && (fd = offStandardStreams(fd)) < 0) {
        const int error = errno;
        remove();
        errno = error;
    }
    return fd;
}

bool TemporaryName::renameOver(const std::string& target) {
    return exists && end(&target);
}

void TemporaryName::remove() {
    if (exists)
        end(nullptr);
}

bool TemporaryName::end(const std::string* target) {
    SignalsHeld held;
    const bool renamed = target != nullptr && rename(path.c_str(), target->c_str()) == 0;
    left = !renamed && !removed(path.c_str());
    forget();
    return renamed;
}

int offStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace vorel
