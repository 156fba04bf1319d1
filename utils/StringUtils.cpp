/*
 * Turns numbers and format strings into text, parses whole strings as integers, and offers small
 * text helpers. decimalStringLength lets stringCat reserve once, and its overloads all reduce to
 * the unsigned long long or long long form. stringToInt parses with strtoll or strtoull at base 0,
 * then checks the range of the target type before storing. A failure throws one of the two errors
 * built here: one for text left unparsed, one for a value out of range. vstrprintf formats into a
 * stack buffer first and uses the heap only when the text does not fit.
 */
#include "utils/StringUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

// Counts by repeated division, and zero counts as one digit: 0 gives 1, 999 gives 3, 1000 gives 4.
size_t decimalStringLength(unsigned long long value) {
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

size_t decimalStringLength(unsigned long value) {
    return decimalStringLength(static_cast<unsigned long long>(value));
}
size_t decimalStringLength(unsigned int value) {
    return decimalStringLength(static_cast<unsigned long long>(value));
}
size_t decimalStringLength(unsigned short value) {
    return decimalStringLength(static_cast<unsigned long long>(value));
}

// A negative value counts its magnitude plus one for the minus sign. For example, -5 gives 2, and
// LLONG_MIN gives 19 digits plus 1, which is 20.
size_t decimalStringLength(long long value) {
    if (value >= 0)
        return decimalStringLength(static_cast<unsigned long long>(value));
    // The magnitude in unsigned arithmetic, so the minimum does not overflow.
    return 1 + decimalStringLength(0ULL - static_cast<unsigned long long>(value));
}
size_t decimalStringLength(int value) {
    return decimalStringLength(static_cast<long long>(value));
}
size_t decimalStringLength(short value) {
    return decimalStringLength(static_cast<long long>(value));
}

// The index is where parsing stopped, so "12x4" gives index 2 and the character 'x'. An index at
// or past the end yields '\0', which stringCat appends as a byte.
vorel::InvalidIntegerError invalidIntegerError(const std::string& text, size_t index) {
    const char c = index < text.size() ? text[index] : '\0';
    return vorel::InvalidIntegerError(stringCat("Value '", text, "' is not a valid integer. ",
                                                "Invalid character '", c, "' at index ",
                                                static_cast<unsigned long>(index)));
}

// The bit count is the byte size times eight, so a 4-byte int reads "out of range for an 32 bits
// signed integer".
std::out_of_range integerOutOfRangeError(const std::string& text, unsigned bytes, bool isSigned) {
    return std::out_of_range(stringCat("Value '", text, "' is out of range for an ", bytes * 8,
                                       " bits ", std::string(isSigned ? "signed" : "unsigned"),
                                       " integer"));
}

std::string vorel::exceptionText(const std::exception& error) {
    // Only the invalid-integer error keeps its text past an embedded NUL, so it is read through
    // wholeText rather than what().
    if (const auto* invalid = dynamic_cast<const InvalidIntegerError*>(&error))
        return invalid->wholeText();
    return error.what();
}

namespace {

long long convertSigned(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long result = std::strtoll(start, &end, 0);
    // Parsing must consume the whole string. Because c_str ends at the first NUL, a text holding a
    // NUL always stops short and throws here.
    if (static_cast<size_t>(end - start) != text.size())
        throw invalidIntegerError(text, static_cast<size_t>(end - start));
    return result;
}

unsigned long long convertUnsigned(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long result = std::strtoull(start, &end, 0);
    if (static_cast<size_t>(end - start) != text.size())
        throw invalidIntegerError(text, static_cast<size_t>(end - start));
    return result;
}

// The parse is done as long long and then narrowed. For int, "99999999999" fits long long but
// exceeds INT_MAX, so it throws out_of_range and value keeps its old contents.
template <typename T> void storeSigned(T& value, const std::string& text) {
    const long long result = convertSigned(text);
    if (result < static_cast<long long>(std::numeric_limits<T>::min()) ||
        result > static_cast<long long>(std::numeric_limits<T>::max()))
        throw integerOutOfRangeError(text, sizeof(T), true);
    value = static_cast<T>(result);
}

template <typename T> void storeUnsigned(T& value, const std::string& text) {
    const unsigned long long result = convertUnsigned(text);
    if (result > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        throw integerOutOfRangeError(text, sizeof(T), false);
    value = static_cast<T>(result);
}

} // namespace

void stringToInt(short& value, const std::string& text) {
    storeSigned(value, text);
}
void stringToInt(int& value, const std::string& text) {
    storeSigned(value, text);
}
void stringToInt(long long& value, const std::string& text) {
    storeSigned(value, text);
}
void stringToInt(unsigned short& value, const std::string& text) {
    storeUnsigned(value, text);
}
void stringToInt(unsigned int& value, const std::string& text) {
    storeUnsigned(value, text);
}
void stringToInt(unsigned long& value, const std::string& text) {
    storeUnsigned(value, text);
}
void stringToInt(unsigned long long& value, const std::string& text) {
    storeUnsigned(value, text);
}

int vstrprintf(std::string& out, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf consumes args, so the copy is what lets the second pass format the same
    // arguments again.
    va_copy(again, args);
    char buffer[1024];
    const int result = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (result < 0) {
        va_end(again);
        return result;
    }
    // A result of 1023 still fits, because 1023 characters plus the terminating NUL fill the 1024
    // bytes exactly.
    if (result <= static_cast<int>(sizeof buffer) - 1) {
        out.assign(buffer);
    } else {
        // The heap buffer is sized from the first pass's count plus one for the NUL; a count of
        // 1500 allocates 1501 bytes.
        std::vector<char> large(static_cast<size_t>(result) + 1);
        const int second = std::vsnprintf(large.data(), large.size(), format, again);
        if (second < 0) {
            va_end(again);
            return second;
        }
        out.assign(large.data());
    }
    va_end(again);
    return static_cast<int>(out.size());
}

int strprintf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vstrprintf(out, format, args);
    va_end(args);
    return result;
}

std::string toUpper(const std::string& text) {
    std::string result(text);
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // which it does not accept.
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string toLower(const std::string& text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern would be found at every position and never advance the loop, so it returns
    // early instead.
    if (from.empty())
        return;
    // One pass into a new string: replacing in place would move the tail of
    // the text once per match, quadratic on long lines full of matches.
    size_t position = text.find(from);
    if (position == std::string::npos)
        return;
    std::string result;
    result.reserve(text.size());
    size_t done = 0;
    // Each search resumes after the previous match, so "aaa" with "aa" replaced by "b" matches
    // once and becomes "ba".
    for (; position != std::string::npos; position = text.find(from, done)) {
        result.append(text, done, position - done);
        result += to;
        done = position + from.size();
    }
    result.append(text, done, std::string::npos);
    text.swap(result);
}

const char* signalToString(int signal) {
    switch (signal) {
    case 2:
        return "Keyboard Interrupt";
    case 4:
        return "Illegal Instruction";
    case 6:
        return "Abort";
    case 8:
        return "Floating Point Exception";
    case 11:
        return "Segmentation Fault";
    case 15:
        return "Terminate";
    // Any number not listed gives "Unknown Signal", so the result is never null.
    default:
        return "Unknown Signal";
    }
}

std::string vorel::loggable(const std::string& text) {
    // A text with no NUL is returned as it is. Otherwise each NUL becomes two characters, so
    // "a\0b" becomes the four characters a, backslash, 0, b.
    if (text.find('\0') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\0')
            out.append("\\0");
        else
            out.push_back(c);
    }
    return out;
}
