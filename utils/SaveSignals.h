// The signal side of a save (utils/SafeFileWrite.h): the handler that removes
// the temporary file, or names it, before an ending signal ends the process.
// It makes only async-signal-safe calls: createTemporary copies the name
// where the handler finds it before the file exists, and the handler's line
// goes out through write(2). The file comes and goes only through the calls
// below, which hold the ending signals back on their thread meanwhile and
// make a handler on any other thread wait, so that the handler never meets a
// file whose name is not noted yet, nor a noted name that is someone else's
// file. One name is noted for the whole process, so saves take turns
// (saveFileSafely). The note belongs to the process that made it: a child
// made by fork holds none of its parent's file, whenever the fork came, so an
// ending signal ends the child at once and removes nothing.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>

namespace vorel {

// open(2) of `name` with O_CREAT and O_EXCL added to `flags`, so that the
// handler and removeTemporary only ever remove a file that this process
// created: an existing name fails with EEXIST. The file is noted for the
// handler when it opens; a name longer than PATH_MAX - 1 bytes fails with
// ENAMETOOLONG.
int createTemporary(const char* name, int flags, mode_t mode);
// rename(2) of the temporary file over `target`; where that is refused the
// temporary file is removed, and the result is false.
bool renameTemporary(const char* target);
// Removes the temporary file where it exists; one that cannot be removed is
// named in the line "ERROR: could not remove temporary file <name>".
void removeTemporary();

// write(2) alone, until every byte is out or it fails; the handler uses it too.
bool writeAll(int fd, const char* bytes, size_t size);

// For the time of a save, an ending signal whose action is the default one
// removes the temporary file before it ends the process, and SIGXFSZ at its
// default is ignored, so that a file size limit fails the write instead.
// Each action is read first and only a default one is taken over: signals
// that are ignored or caught keep their action throughout, on every thread,
// and the process goes on, and so does the save, which removes its own file.
// The first process of a PID namespace, which the kernel spares a signal at
// its default action, goes on too: the removal stands, the save under way
// ends as one whose temporary file vanished (written in place, or its
// failure reported), and later saves run as before.
class SignalsDuringSave {
public:
    SignalsDuringSave();
    ~SignalsDuringSave();
    SignalsDuringSave(const SignalsDuringSave&) = delete;
    SignalsDuringSave& operator=(const SignalsDuringSave&) = delete;

private:
    bool takeOver(int sig, const struct sigaction& action);

    struct sigaction previous[NSIG];
    bool installed[NSIG] = {};
};

} // namespace vorel
