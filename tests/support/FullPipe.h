// A pipe whose buffer is full and whose read end the test holds and does not
// read: a program given its write end as standard error waits in any write
// there until it is read, as one whose reader has stopped reading does.
#pragma once

#include <cstddef>
#include <cstdint>

class FullPipe {
public:
    // Throws std::runtime_error when the pipe cannot be made or filled.
    FullPipe();
    ~FullPipe();
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    // Blocking, as a program's standard error is; closed on exec, so that
    // only a child that takes it with dup2 keeps it.
    int writeEnd() const { return fd[1]; }
    // The bytes that filled it.
    size_t filler() const { return filled; }
    // Reads whatever it holds, the filler and any later write that got in, or
    // the first `most` bytes of it.
    size_t drain(size_t most = SIZE_MAX);

private:
    int fd[2] = {-1, -1};
    size_t filled = 0;
};
