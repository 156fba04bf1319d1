#include "utils/SaveSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace vorel {
namespace {

// The temporary file's name, for the handler, which may not allocate.
char temporaryName[PATH_MAX];

// Whether the name noted is a file that exists, and which process noted it.
// The calls below hold the ending signals back only on their own thread, so a
// handler running on another thread waits while they change the file and its
// note together. A handler takes the note for the end of the process, so
// that no thread makes a file meanwhile; one run again, when a save on
// another thread has put it back in place, goes straight on; and in the
// first process of a PID namespace, which the signal does not end, the
// handler that took the note frees it. A child made by fork inherits the
// note of its parent's file, and perhaps a change that none of its threads
// will finish: a note made by another process says to this one that there is
// no file.
enum Note : int { noFile, fileExists, changing, ending };
std::atomic<unsigned long long> note{noFile};
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "the handler reads the note");

unsigned long long noteOf(pid_t maker, int said) {
    return static_cast<unsigned long long>(static_cast<unsigned>(maker)) << 2 |
           static_cast<unsigned>(said);
}

int sayNote(unsigned long long word, pid_t self) {
    return word >> 2 == static_cast<unsigned>(self) ? static_cast<int>(word & 3) : noFile;
}

void setNote(int said) {
    note = noteOf(getpid(), said);
}

// Takes the note for a change, once no other change is under way, and gives
// what it said; `to` is what it says meanwhile.
int takeNote(int to = changing) {
    const pid_t self = getpid();
    for (;;) {
        unsigned long long word = note.load();
        const int seen = sayNote(word, self);
        if (seen == ending && to == ending)
            return seen;
        if (seen != changing && seen != ending &&
            note.compare_exchange_weak(word, noteOf(self, to)))
            return seen;
    }
}

// Whether a signal that a handler may catch ends the process by default: all
// but those that are ignored, stop or continue it. SIGXFSZ is left out, as a
// save holds it ignored instead, so that a file size limit shows as a failed
// write.
bool endsTheSave(int sig) {
    static const int spared[] = {SIGKILL,  SIGSTOP, SIGCHLD, SIGCONT, SIGURG,
                                 SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ};
    return std::find(std::begin(spared), std::end(spared), sig) == std::end(spared);
}

// The signals of endsTheSave(); those that the C library keeps for itself
// are refused by sigaddset and stay out.
const sigset_t& endingSet() {
    static const sigset_t set = [] {
        sigset_t all;
        sigemptyset(&all);
        for (int sig = 1; sig < NSIG; ++sig)
            if (endsTheSave(sig))
                sigaddset(&all, sig);
        return all;
    }();
    return set;
}

// Holds the ending signals back for a scope.
class SignalsHeld {
public:
    SignalsHeld() { pthread_sigmask(SIG_BLOCK, &endingSet(), &before); }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before;
};

// A temporary file that cannot be removed stays in the user's folder, hidden
// by its leading dot, so it is named on standard error. The line is made
// whole first, so that other output does not split it, on the stack and
// written with write() alone: the signal handler says it too.
void sayNotRemoved() {
    static const char says[] = "ERROR: could not remove temporary file ";
    char line[sizeof says + sizeof temporaryName];
    const size_t nameLength = std::strlen(temporaryName);
    std::memcpy(line, says, sizeof says - 1);
    std::memcpy(line + sizeof says - 1, temporaryName, nameLength);
    line[sizeof says - 1 + nameLength] = '\n';
    writeAll(STDERR_FILENO, line, sizeof says + nameLength);
}

// Removes the temporary file when the note, as its taker found it, says it
// exists; called with the note taken, so that it is the file that exists.
void removeIfNoted(int seen) {
    if (seen == fileExists && unlink(temporaryName) != 0 && errno != ENOENT)
        sayNotRemoved();
}

void removeTemporaryAndEnd(int sig) {
    const int savedErrno = errno;
    const int seen = takeNote(ending);
    removeIfNoted(seen);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // Delivered with the default action once the handler returns, which ends
    // the process, but for the first process of a PID namespace: the kernel
    // drops the signal there, and the process goes on, its save under way
    // finding the file gone.
    raise(sig);
    if (seen != ending && getpid() == 1)
        setNote(noFile);
    errno = savedErrno;
}

} // namespace

int createTemporary(const char* name, int flags, mode_t mode) {
    const size_t length = std::strlen(name);
    if (length >= sizeof temporaryName) {
        errno = ENAMETOOLONG;
        return -1;
    }
    SignalsHeld held;
    takeNote();
    std::memcpy(temporaryName, name, length + 1);
    // The handler removes what is noted, so it must be a file this open made.
    const int fd = open(temporaryName, flags | O_CREAT | O_EXCL, mode);
    setNote(fd >= 0 ? fileExists : noFile);
    return fd;
}

bool renameTemporary(const char* target) {
    SignalsHeld held;
    const int seen = takeNote();
    if (seen == fileExists && rename(temporaryName, target) == 0) {
        setNote(noFile);
        return true;
    }
    removeIfNoted(seen);
    setNote(noFile);
    return false;
}

void removeTemporary() {
    SignalsHeld held;
    removeIfNoted(takeNote());
    setNote(noFile);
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

SignalsDuringSave::SignalsDuringSave() {
    struct sigaction removal {};
    removal.sa_handler = removeTemporaryAndEnd;
    removal.sa_mask = endingSet();
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (endsTheSave(sig))
            installed[sig] = takeOver(sig, removal);
    }
    installed[SIGXFSZ] = takeOver(SIGXFSZ, ignored);
}

SignalsDuringSave::~SignalsDuringSave() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (installed[sig])
            sigaction(sig, &previous[sig], nullptr);
}

// Gives the signal `action` where its action is the default one. Any other
// is read and left as it stands, never replaced even for an instant, as
// another thread may meet the signal at any time.
bool SignalsDuringSave::takeOver(int sig, const struct sigaction& action) {
    return sigaction(sig, nullptr, &previous[sig]) == 0 &&
           (previous[sig].sa_flags & SA_SIGINFO) == 0 && previous[sig].sa_handler == SIG_DFL &&
           sigaction(sig, &action, nullptr) == 0;
}

} // namespace vorel
