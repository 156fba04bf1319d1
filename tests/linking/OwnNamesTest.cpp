// A program of a user who links the libraries and has functions, a variable
// and classes of their own under common names. The libraries keep their
// helpers to themselves, so the program compiles and links; a save through the
// facade neither calls the program's functions nor touches its variable, and
// an error the libraries throw is never taken for one of the program's classes.
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Logging.h"
#include "assembler/seq.h"
#include "tests/support/TempFolder.h"
#include "utils/StringUtils.h"

namespace {
int ownCalls = 0;
} // namespace

// The user's own, with the signatures that the libraries' save and text
// helpers had when they stood in the global namespace.
char temporaryName[4096] = "the user's";
bool writeAll(int, const char*, size_t) {
    ++ownCalls;
    return false;
}
int createTemporary(int, unsigned int) {
    ++ownCalls;
    return -1;
}
bool renameTemporary(const char*) {
    ++ownCalls;
    return false;
}
void removeTemporary() {
    ++ownCalls;
}
std::string loggable(const std::string& text) {
    ++ownCalls;
    return text;
}
std::string exceptionText(const std::exception& error) {
    ++ownCalls;
    return error.what();
}

// The user's own classes under the names of the libraries' object pool and
// integer error. Their members are out of line, so that classes of ours under
// the same names would clash with them at compile or at link time, and the
// error's vtable and type would be taken for ours.
class ObjectPool {
public:
    ObjectPool();
    void renew();
    size_t rounds() const;

private:
    size_t renewals;
};
ObjectPool::ObjectPool() : renewals(0) {}
void ObjectPool::renew() {
    ++renewals;
}
size_t ObjectPool::rounds() const {
    return renewals + 1;
}

class InvalidIntegerError : public std::exception {
public:
    explicit InvalidIntegerError(int code);
    const char* what() const noexcept override;
    int code() const;

private:
    int value;
};
InvalidIntegerError::InvalidIntegerError(int code) : value(code) {}
const char* InvalidIntegerError::what() const noexcept {
    return "the user's";
}
int InvalidIntegerError::code() const {
    return value;
}

namespace {

TEST(OwnNames, TheProgramsClassesAndTheLibrariesErrorsStayApart) {
    ObjectPool pool;
    pool.renew();
    EXPECT_EQ(pool.rounds(), 2u);
    const InvalidIntegerError own(7);
    EXPECT_EQ(own.code(), 7);
    EXPECT_STREQ(own.what(), "the user's");

    int value = 5;
    try {
        stringToInt(value, "12x");
        ADD_FAILURE() << "no error for 12x";
    } catch (const InvalidIntegerError& error) {
        ADD_FAILURE() << "the libraries' error was taken for the user's " << error.code();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "Value '12x' is not a valid integer. Invalid character 'x' at index 2");
    }
    EXPECT_EQ(value, 5);
}

TEST(OwnNames, ASaveThroughTheFacadeUsesNoneOfThem) {
    Logging::setLogLevel(std::string("quiet"));
    const TempFolder dir;
    seq vorel;
    std::string message;
    ASSERT_EQ(vorel.assembleFile(std::string(VOREL_SOURCE_DIR) + "/examples/loop.s", message), 0)
        << message;
    ASSERT_TRUE(vorel.asm_->saveHexOutput(dir / "loop.hex"));
    EXPECT_EQ(dir.read("loop.hex"),
              readFile(std::string(VOREL_SOURCE_DIR) + "/tests/assembler/cases/loop.hex"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"loop.hex"});
    EXPECT_EQ(ownCalls, 0);
    EXPECT_STREQ(temporaryName, "the user's");
}

} // namespace
