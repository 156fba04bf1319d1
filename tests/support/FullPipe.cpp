/*
 * Makes a pipe and fills its buffer through a non-blocking write end, first in pages and then byte
 * by byte, then sets the write end back to blocking so that the next writer waits. drain later
 * reads back what the read end holds without blocking.
 */
#include "tests/support/FullPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

FullPipe::FullPipe() {
    if (pipe2(fd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Pages first, then single bytes into whatever room a page left, until
    // not even one byte gets in.
    const char block[4096] = {};
    bool full = fcntl(fd[1], F_SETFL, O_NONBLOCK) == 0;
    for (const size_t size : {sizeof block, size_t{1}}) {
        if (!full)
            break;
        ssize_t n;
        while ((n = write(fd[1], block, size)) > 0)
            filled += size_t(n);
        // Only EAGAIN means the buffer is full; any other error leaves full false and the
        // constructor throws.
        full = n < 0 && errno == EAGAIN;
    }
    if (!full || fcntl(fd[1], F_SETFL, 0) != 0) {
        close(fd[0]);
        close(fd[1]);
        throw std::runtime_error("the pipe could not be filled");
    }
}

FullPipe::~FullPipe() {
    close(fd[0]);
    close(fd[1]);
}

size_t FullPipe::drain(size_t most) {
    size_t total = 0;
    // A non-blocking read end makes a read of an empty pipe fail with EAGAIN, which ends the loop.
    if (fcntl(fd[0], F_SETFL, O_NONBLOCK) != 0)
        return total;
    char buffer[65536];
    while (total < most) {
        const ssize_t n = read(fd[0], buffer, std::min(sizeof buffer, most - total));
        if (n > 0)
            total += size_t(n);
        else if (n == 0 || errno != EINTR)
            return total;
    }
    return total;
}
