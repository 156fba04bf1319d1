// The temporary file of a save (utils/SafeFileWrite.h), and what becomes of it
// when a signal ends the process. A save by itself changes no signal action:
// a signal that ends the process in the middle of one may leave its temporary
// file, as with any program that writes one. A program asks, once, for its
// temporary files to be removed on such signals; the handler then only
// removes them and ends the process, with async-signal-safe calls. Also the
// two descriptor helpers that the save and its temporary file share.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

namespace vorel {

// For a program with one thread, such as vorelasm, asked once before it
// saves: from then on a signal whose default action ends the process, and
// whose action is still that default, removes the temporary files that this
// process made for the saves under way and then ends the process by that
// signal. Each target is then the old file or the new one, whole, where the
// save went through a temporary file; one written in place (see
// utils/SafeFileWrite.h) may be the old file, the new one, or empty. The
// handler runs on the alternate signal stack where the program set one, so
// that a writer that overflows its stack has its files removed too; without
// one, the overflow ends the process before any handler can run. It sets the
// signal's default action back itself, so a handler that the program sets
// later and that forwards the signal to it still ends the process. A child
// forked during a save and ended by such a signal removes the files it made
// itself, never its parent's. Signals that the program catches or ignores
// keep their action, and SIGKILL, which no handler can catch, leaves the
// files.
//
// The handler writes nothing, whatever standard error is: a file that it
// cannot remove stays, unnamed. An alternate stack takes the kernel's own
// signal frame, AT_MINSIGSTKSZ bytes, which depends on the CPU, and the
// handler's path; one of sysconf(_SC_SIGSTKSZ) bytes holds both.
//
// Once the call is made, a process in a wait of the kernel that only a fatal
// signal breaks (a file on a FUSE mount that does not answer, or on a hard
// network mount) is ended there only by SIGKILL, as any program that catches
// these signals is: make the call as late as the program allows, just before
// its first save.
//
// SIGXFSZ at its default is ignored, so that a file size limit fails a write
// instead of ending the process. An ignored action outlasts exec: it stays
// ignored in every program that the caller starts afterwards, unless the
// child sets it back to its default before the exec.
//
// In the first process of a PID namespace nothing is taken over: the kernel
// drops every signal sent to that process at its default action, but SIGKILL
// and SIGSTOP from outside the namespace. A crash of its own (a bad memory
// access, say) still ends it, and may leave the files there. That check is
// made at the call: a process that becomes the first of a PID namespace
// afterwards keeps the handler, which then removes its files on a signal but,
// as the kernel drops the signal that it raises again, does not end it.
//
// The files are noted for the handler on the saving thread alone, so in a
// process with more than one thread this call must not be made.
void removeTemporaryFilesOnSignals();

// A save's temporary file, from its making to its end. In a program that
// asked, it is noted for the handler while it exists, and each step that
// makes it, renames it or removes it holds the ending signals back until its
// note is in step, so that the handler removes every such file that its own
// process made, and no other. Elsewhere the steps are the plain calls. Made
// and ended on one thread; one made while another exists (a save begun inside
// another's writer) ends first. One file for each object.
class TemporaryName {
public:
    TemporaryName() = default;
    // Removes the file where it exists. One that could not be removed is
    // named then, the last thing its save does, in the line "ERROR: could not
    // remove temporary file <name>" on standard error, with the ending
    // signals let through.
    ~TemporaryName();
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // open(2) of `name` with O_CREAT and O_EXCL added to `flags`, so that
    // only a file this call created is ever removed: an existing name fails
    // with EEXIST. A descriptor is never 0, 1 or 2 (see offStandardStreams).
    int create(const std::string& name, int flags, mode_t mode);
    // rename(2) over `target`; where that is refused the file is removed,
    // and the result is false.
    bool renameOver(const std::string& target);
    // Removes the file where it exists.
    void remove();

private:
    friend void removeTemporaryFilesOnSignals();
    static void removeAllAndEnd(int sig);
    void note();
    void forget();
    // Renames the file over `*target`, or removes it where there is none.
    bool end(const std::string* target);

    std::string path;
    // The line that names the file where it cannot be removed.
    std::string notRemoved;
    bool exists = false;
    // Neither renamed nor removed: the file stays.
    bool left = false;
    // The process that made the file, where the program asked.
    pid_t maker = 0;
    // The file of the save whose writer began this one's.
    const TemporaryName* outer = nullptr;
};

// A descriptor that the kernel gave as 0, 1 or 2, standard input, output or
// error being closed, moved above them, close-on-exec; any other as it is.
// A save holds none of its files there, so that a line written to a closed
// standard output or error never lands in one. -1, with errno, where the
// move fails; the descriptor is closed then.
int offStandardStreams(int fd);

// write(2) alone, until every byte is out or it fails.
bool writeAll(int fd, const char* bytes, size_t size);

} // namespace vorel
