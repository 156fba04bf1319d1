// A program of a library user that asked for its temporary files to be
// removed on ending signals: it saves the file named first and, from that
// save's writer, the one named second, and raises SIGTERM in the inner
// writer, so that the handler finds two temporary files. The tests start it
// afresh, so that the handler makes the program's first calls of the
// functions it uses, each looked up then, as in any dynamically linked
// program. Given a size in bytes as well, it first sets an alternate signal
// stack of that size just above a page that is not mapped, so that a handler
// that needs more ends by SIGSEGV.
//
// The signal ends it; else it exits with 1 for wrong arguments, 2 where the
// stack could not be set, and 3 where it ran on past the signal.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <ostream>

#include "utils/SafeFileWrite.h"
#include "utils/SaveSignals.h"

namespace {

bool setAlternateStack(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* const area = mmap(nullptr, page + bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return false;
    char* const above = static_cast<char*>(area) + page;
    if (mprotect(above, bytes, PROT_READ | PROT_WRITE) != 0)
        return false;
    stack_t alternate{};
    alternate.ss_sp = above;
    alternate.ss_size = bytes;
    return sigaltstack(&alternate, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 1;
    if (argc == 4 && !setAlternateStack(std::strtoul(argv[3], nullptr, 10)))
        return 2;
    vorel::removeTemporaryFilesOnSignals();
    vorel::saveFileSafely(argv[1], [&](std::ostream& outer) {
        vorel::saveFileSafely(argv[2], [](std::ostream& inner) {
            raise(SIGTERM);
            inner << "inner\n";
            return true;
        });
        outer << "outer\n";
        return true;
    });
    return 3;
}
