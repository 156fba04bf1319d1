/*
 * Forks children that apply a ChildSetup before running a function, reports how they ended, and
 * answers questions about users and processes by asking such children or reading /proc. A child is
 * started with startChild and reaped with waitForChild; childEndWithin only looks, so waitForChild
 * must still follow it. The probes of rights and ownership keep their answers, failures and
 * successes alike, in function-local maps keyed by uid and gid, so each pair is tried once per
 * test process. processState, processRuns and sessionProcesses all rest on readStat.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/TempFolder.h"

namespace {

const char* const otherUserName = "nobody";

std::optional<User> namedUser() {
    const passwd* pw = getpwnam(otherUserName);
    if (pw == nullptr)
        return std::nullopt;
    return User{pw->pw_uid, pw->pw_gid, true};
}

// The state letter and the session of a process from its /proc stat line,
// whose command name in parentheses may hold any character. Read with read(2):
// a process that ends meanwhile fails the read, where a stream would throw.
bool readStat(pid_t pid, char& state, pid_t& session) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    const std::string stat(buffer, size_t(n));
    // The name ends at the last ')', since it may hold ')' itself: in "12 (a) b) S 1 9 9" the scan
    // starts after the second ')', giving state 'S', parent 1, group 9 and session 9.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return false;
    int parent = 0, group = 0, sid = 0;
    // All four fields must be read, or the line counts as unreadable.
    if (std::sscanf(stat.c_str() + name + 1, " %c %d %d %d", &state, &parent, &group, &sid) != 4)
        return false;
    session = sid;
    return true;
}

// 'Z' is a zombie that waits to be reaped; 'X' and 'x' are dead.
bool ended(char state) {
    return state == 'Z' || state == 'X' || state == 'x';
}

// How a child that should have exited with 0 ended instead.
std::string howItEnded(const ChildEnd& end) {
    // A signal is checked first, since a signalled child keeps status -1.
    if (end.signal != 0)
        return "was ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) +
               ")";
    // Neither exited nor signalled: waitpid failed, or the child ended some other way.
    if (end.status < 0)
        return "could not be waited for";
    return "exited with status " + std::to_string(end.status);
}

// Steps run in order and stop at the first failure, which startChild turns into childSetupFailed.
// The limits come while the child still has the parent's rights, and chdir comes last so the
// folder is entered with the user's rights.
bool applySetup(const ChildSetup& setup, pid_t parent) {
    if (setup.newSession && setsid() < 0)
        return false;
    if (setup.fileSizeBytes != 0) {
        if (setup.ignoreFileSizeSignal)
            signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are equal, so the child cannot raise them again.
        const struct rlimit limit = {setup.fileSizeBytes, setup.fileSizeBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
    }
    if (setup.signalAtDefault != 0) {
        // A forked child inherits the parent's dispositions and signal mask, so both the action
        // and the block are reset.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, setup.signalAtDefault);
        if (sigaction(setup.signalAtDefault, &byDefault, nullptr) != 0 ||
            sigprocmask(SIG_UNBLOCK, &one, nullptr) != 0)
            return false;
    }
    if (setup.noCoreDump) {
        const struct rlimit none = {0, 0};
        // A core pattern that pipes to a program ignores the limit, not this.
        if (setrlimit(RLIMIT_CORE, &none) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0)
            return false;
    }
    if (setup.addressSpaceBytes != 0) {
        const struct rlimit limit = {setup.addressSpaceBytes, setup.addressSpaceBytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return false;
    }
    // setgroups and setgid must come before setuid, because once the uid is not root the child may
    // no longer change them.
    if (setup.user && setup.user->isOther &&
        (setgroups(0, nullptr) != 0 || setgid(setup.user->gid) != 0 ||
         setuid(setup.user->uid) != 0))
        return false;
    // After the change of user, which clears it; a parent that has already
    // ended would never send it.
    if (setup.parentDeathSignal != 0 &&
        (prctl(PR_SET_PDEATHSIG, setup.parentDeathSignal) != 0 || getppid() != parent))
        return false;
    return setup.folder.empty() || chdir(setup.folder.c_str()) == 0;
}

} // namespace

std::optional<User> otherUser() {
    if (geteuid() != 0)
        return std::nullopt;
    return namedUser();
}

std::string whyNoOtherUser() {
    if (geteuid() != 0)
        return "only root can take the rights of another user";
    return std::string("no user '") + otherUserName + "' to take the rights of";
}

// For a caller that is not root, the child keeps the caller's own ids and isOther stays false, so
// no change of user is tried.
std::optional<User> ordinaryUser() {
    if (geteuid() != 0)
        return User{geteuid(), getegid(), false};
    return namedUser();
}

std::string whyNoOrdinaryUser() {
    return std::string("no user '") + otherUserName + "' to drop root's rights to";
}

std::optional<std::string> whyCannotTakeRightsOf(const User& user) {
    if (!user.isOther)
        return std::nullopt;
    static std::map<std::pair<uid_t, gid_t>, std::optional<std::string>> known;
    const auto key = std::make_pair(user.uid, user.gid);
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    // The calls of applySetup, made apart from it, so that a fault of the
    // set-up fails the tests of it instead of making them skip.
    const ChildEnd end = runInChild([&] {
        // errno is the exit status, so a positive status is read back through strerror.
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
            return errno;
        return 0;
    });
    std::optional<std::string> why;
    if (end.status != 0) {
        why = "this process cannot take the rights of uid " + std::to_string(user.uid) + ": " +
              (end.status > 0 ? std::strerror(end.status)
                              : "the child that tried " + howItEnded(end));
    }
    // A missing reason is stored too, so a user that can be taken is not probed again.
    return known[key] = why;
}

std::optional<std::string> whyCannotGiveFileTo(uid_t uid, gid_t gid) {
    static std::map<std::pair<uid_t, gid_t>, std::optional<std::string>> known;
    const auto key = std::make_pair(uid, gid);
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    const TempFolder dir;
    writeFile(dir / "probe", "");
    std::optional<std::string> why;
    // The empty probe file stands in for any file a test would hand over; errno names the refusal.
    if (lchown((dir / "probe").c_str(), uid, gid) != 0)
        why = "this process cannot give a file to uid " + std::to_string(uid) + " and gid " +
              std::to_string(gid) + ": " + std::strerror(errno);
    return known[key] = why;
}

Passage folderUserCannotPass(const User& user, const std::string& path) {
    Passage way;
    way.unknownBecause = whyCannotTakeRightsOf(user);
    if (way.unknownBecause)
        return way;
    // For "/root/vorel/tests" the prefixes are "/", "/root" and "/root/vorel", plus the path
    // itself when it is a folder; a relative "a/b" gives only "a".
    std::vector<std::string> folders;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        folders.push_back(slash == 0 ? "/" : path.substr(0, slash));
    if (isDirectory(path))
        folders.push_back(path);
    // The child answers with the number of the first folder it cannot pass,
    // counted from 1, so one exit status carries the answer, below the
    // statuses of a child that failed; deeper folders are not looked at.
    const size_t looked = std::min<size_t>(folders.size(), 100);
    ChildSetup setup;
    setup.user = user;
    const ChildEnd end = runInChild(
        [&] {
            // access checks the real ids, which a setuid by root changes along with the effective
            // ones.
            for (size_t i = 0; i < looked; ++i)
                if (access(folders[i].c_str(), X_OK) != 0)
                    return int(i + 1);
            return 0;
        },
        setup);
    const std::string uid = std::to_string(user.uid);
    // 1 to looked names a folder; childSetupFailed means the user change failed; any other nonzero
    // status, childFunctionThrew among them, or a signal means the child died. Status 0 leaves
    // both fields empty, so passes() is true.
    if (end.signal == 0 && end.status > 0 && size_t(end.status) <= looked)
        way.closedAt = folders[size_t(end.status) - 1];
    else if (end.signal == 0 && end.status == childSetupFailed)
        way.unknownBecause = "a child could not take the rights of uid " + uid;
    else if (end.signal != 0 || end.status != 0)
        way.unknownBecause = "the child that looked as uid " + uid + " " + howItEnded(end);
    return way;
}

pid_t startChild(const std::function<int()>& body, const ChildSetup& setup) {
    // Taken before fork, so that the child can compare getppid() with it after asking for a
    // parent-death signal.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!applySetup(setup, parent))
            _exit(childSetupFailed);
        // Stays the exit status when body throws, since the catch swallows everything.
        int result = childFunctionThrew;
        try {
            result = body();
        } catch (...) {
        }
        // _exit, not exit, so the child runs none of the parent's atexit handlers and flushes none
        // of the stdio buffers it copied from the parent.
        _exit(result);
    }
    return child;
}

ChildEnd waitForChild(pid_t child) {
    int status = 0;
    pid_t waited;
    do {
        // Waiting is retried when a signal interrupts it; any other failure leaves the default
        // status -1 and signal 0.
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ChildEnd end;
    if (waited != child)
        return end;
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

std::optional<ChildEnd> childEndWithin(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable for waitForChild; with WNOHANG a running child gives 0
        // with si_pid still 0, which is why info starts zeroed.
        const int waited = waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == child) {
            ChildEnd end;
            if (info.si_code == CLD_EXITED)
                end.status = info.si_status;
            else
                end.signal = info.si_status;
            return end;
        }
        // The deadline is checked after a poll, so even a zero timeout looks once.
        if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ChildEnd runInChild(const std::function<int()>& body, const ChildSetup& setup) {
    return waitForChild(startChild(body, setup));
}

bool processRuns(pid_t pid) {
    const std::optional<char> state = processState(pid);
    return state && !ended(*state);
}

std::optional<char> processState(pid_t pid) {
    char state = 0;
    pid_t session = 0;
    if (!readStat(pid, state, session))
        return std::nullopt;
    return state;
}

std::vector<pid_t> sessionProcesses(pid_t session) {
    std::vector<pid_t> found;
    for (const std::string& name : folderEntries("/proc")) {
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        char state = 0;
        pid_t sid = 0;
        // Only names made wholly of digits give a pid; an empty name gives 0 and is rejected, and
        // a process that has vanished fails readStat and is skipped.
        if (*end == '\0' && pid > 0 && readStat(pid_t(pid), state, sid) && sid == session &&
            !ended(state))
            found.push_back(pid_t(pid));
    }
    return found;
}
