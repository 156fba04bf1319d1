// Writing a whole output file where the plain truncating open would write it,
// so that a failed write never leaves a file that looks like a good one.
//
// The roads of a save and how each ends. A name refused at once never
// reaches the writer. On every other road the text is made in memory first: a
// writer that returns false or throws, or a failed stream, ends the road there
// (notWritten, or the exception), the file as it was.
//
//   the name                             road                   ends
//   empty                                -                      refused at once: nothing made,
//                                                               the writer not called (notOpened)
//   new, or a regular file with one      a temporary file       replaced (saved); the text not
//   link that may be opened for writing  `.vorelXXXXXX` beside  written whole: as it was
//                                        it, renamed over it    (notWritten)
//   any other (a symbolic link, several  opened as given with   written in place (saved);
//   links, a device, a FIFO, a folder),  O_WRONLY|O_CREAT|      refused, as it was (notOpened);
//   or the folder refuses the temporary  O_TRUNC once the text  left empty, a plain file that
//   file or the rename, or that file     is whole, so that the  did not take it (emptied);
//   cannot take the old one's owner,     kernel checks links    else incomplete (a device, a
//   group, bits or attributes                                   FIFO, a file not emptied)
//   a temporary file that cannot be      -                      temporary file named last,
//   removed again                                               once the save has ended: "ERROR:
//                                                               could not remove temporary
//                                                               file <name>" on standard error,
//                                                               <name> being the folder part
//                                                               and `.vorelXXXXXX`; the result
//                                                               as had it been removed
//
// No file of a save is ever on descriptor 0, 1 or 2: where standard input,
// output or error is closed, a line that anyone writes there fails and never
// lands in the file being saved.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vorel {

enum class SaveResult {
    saved,
    // Refused: an empty name, a missing folder, a directory, no permission,
    // a loop of links.
    notOpened,
    notWritten,
    // Emptied again, so that no start of the new text passes for a whole one.
    emptied,
    incomplete,
};

// `write` fills the stream and says whether it produced the whole text;
// nothing reaches the file unless it returns true. A replaced file keeps the
// old one's permission bits, owner, group and extended attributes (POSIX ACLs
// among them); a new name gets 0666 less the umask. A save changes no signal
// action. A signal that ends the process while one runs may leave its
// temporary file, the target still the old file or the new one, whole; a
// target written in place may be left with part of a long text, as in any
// program that writes in place. A file size limit raises SIGXFSZ as for any
// write. A program with one thread may ask for its temporary files to be
// removed on such signals and for the limit to fail the write instead
// (utils/SaveSignals.h): a target written in place is then the old file, the
// new one, or empty, but for SIGKILL, which may still leave part of the text.
// Saves share nothing of their own: on several threads they run at once, each
// through its own temporary file, and one begun inside another's writer lands
// as it would alone. A child forked during a save inherits no part of it but
// the temporary file's descriptor, which an exec closes.
SaveResult saveFileSafely(const std::string& fileName,
                          const std::function<bool(std::ostream&)>& write);

// Says on standard error how a save of `fileName` failed, one line each:
// nothing for a saved file; `notOpenedLine`, the caller's own words, for a
// name that could not be opened; else "ERROR: could not write file <name>",
// and after it "ERROR: file <name> was left empty" for an emptied file.
void reportSaveFailure(SaveResult result, const std::string& fileName,
                       const std::string& notOpenedLine);

// The save of a listing whose writer always gives the whole text and counts
// what it could not render in it: the count, or -1 after reportSaveFailure,
// whose line for a name that could not be opened is then
// "Could not open file "<name>" for writing".
int saveCounted(const std::string& fileName, const std::function<int(std::ostream&)>& write);

} // namespace vorel
