// The libraries define in the global namespace only the interface that a
// program linking them uses: every global function, variable and class that
// nm finds in them is on the lists below. A helper that only the project
// calls stands in the namespace vorel, where it cannot clash with a name of
// the program's own (see OwnNamesTest.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace {

// Global functions and variables of the interface.
const std::set<std::string> interfaceFunctions = {
    // Strings and integers.
    "addLength", "append_", "decimalStringLength", "integerOutOfRangeError", "invalidIntegerError",
    "replaceAll", "signalToString", "stringCat", "stringFormat", "stringToInt", "strprintf",
    "toLower", "toUpper", "vstrprintf",
    // The log's signal handler and the built-in instruction set.
    "sigUsr1Handler", "seq_instr_set"};

// Operators are told apart by what they take.
const std::set<std::string> interfaceOperators = {
    "operator<<(std::ostream&, AsmToken const&)",
    "operator<<(std::ostream&, SeqInstructionDef const&)",
    "operator<<(std::ostream&, SeqInstructionDef::Signature const&)",
    "operator<<(std::ostream&, SeqInstructionSet const&)",
};

// Global classes (and the namespace CharFilters) of the interface.
const std::set<std::string> interfaceClasses = {
    // The log, the source lines and their readers, character sets.
    "Logging", "SourceLine", "SourceReader", "CharArraySourceReader", "FileSourceReader",
    "StreamSourceReader", "StringSourceReader", "SourceErrorRef", "CharFilter", "CharFilters",
    "StreamException", "StopWatch",
    // The instruction-set model and the processor.
    "SeqArgument", "SeqArgumentInit", "SeqArgumentTable", "SeqField", "SeqFieldInit",
    "SeqFieldTable", "SeqIdNameFunc", "SeqIdNameLUT", "SeqInstructionInit", "SeqInstructionDef",
    "SeqInstructionSet", "SeqInstructionVariations", "SeqMemory", "SeqProcError",
    "SeqProcLogicError", "SeqProcRuntimeError", "SeqProcArgumentNotFoundError",
    "SeqProcDuplicateError", "SeqProcInstructionNotFoundError", "SeqProcInstructionTableError",
    "SeqProcMemoryError", "SeqProcUninitializedError", "SeqProcessor",
    // The parser, its statements and errors.
    "AsmArgument", "AsmContainer", "AsmDirective", "AsmDirectiveProcessor", "AsmError",
    "AsmErrorList", "AsmFatalError", "AsmRuntimeError", "AsmSourceError", "AsmSyntaxError",
    "AsmDuplicateAddressLabelError", "AsmDuplicateDefinitionError", "AsmDuplicateSymbolError",
    "AsmProgramTooLongError", "AsmUnresolvedAddressLabelError", "AsmUnresolvedReferenceError",
    "AsmUnresolvedSymbolError", "AsmInstruction", "AsmParser", "AsmStatement", "AsmSyntax",
    "AsmToken",
    // The back end, the facade and the application's wrappers.
    "AsmSection", "SeqAssembler", "SeqSim", "Vorel", "VorelInterrupt", "VorelIllegalInterrupt",
    "seq", "seq_asm", "seq_sim"};

// Scopes that are not the libraries' global names.
const std::set<std::string> otherScopes = {"std", "__gnu_cxx", "vorel"};

// What nm prints before a name to say that the symbol was made for it, and
// whether that name is then a type's.
struct MadeFor {
    const char* words;
    bool type;
};
const MadeFor madeFor[] = {{"typeinfo name for ", true},
                           {"typeinfo for ", true},
                           {"vtable for ", true},
                           {"VTT for ", true},
                           {"construction vtable for ", true},
                           {"non-virtual thunk to ", false},
                           {"virtual thunk to ", false},
                           {"covariant return thunk to ", false},
                           {"guard variable for ", false},
                           {"TLS init function for ", false},
                           {"TLS wrapper function for ", false}};

bool startsWith(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The operators' own characters, the longest first, so that the "<" of a
// template's arguments after them is not taken for a part of them.
const char* const operatorTokens[] = {
    "<=>", "<<=", ">>=", "->*", "()", "[]", "<<", ">>", "<=", ">=", "==", "!=", "&&",
    "||",  "++",  "--",  "+=",  "-=", "*=", "/=", "%=", "^=", "&=", "|=", "->", "+",
    "-",   "*",   "/",   "%",   "^",  "&",  "|",  "~",  "!",  "=",  "<",  ">",  ","};

// From `at`, just after the word "operator", past the operator's own
// characters, which may be brackets.
size_t pastOperator(const std::string& symbol, size_t at) {
    if (at < symbol.size() && symbol[at] == ' ') {
        // A conversion, new or delete: the rest up to the parameters.
        int depth = 0;
        for (; at < symbol.size(); ++at) {
            const char c = symbol[at];
            if (c == '(' && depth == 0)
                break;
            if (c == '<' || c == '[' || c == '(')
                ++depth;
            else if (c == '>' || c == ']' || c == ')')
                --depth;
        }
        return at;
    }
    for (const char* token : operatorTokens)
        if (startsWith(symbol, at, token))
            return at + std::strlen(token);
    return at;
}

// From the '(' at `at`, past the ')' that closes it.
size_t pastParentheses(const std::string& symbol, size_t at) {
    int depth = 0;
    for (; at < symbol.size(); ++at) {
        if (symbol[at] == '(')
            ++depth;
        else if (symbol[at] == ')' && --depth == 0)
            return at + 1;
    }
    return at;
}

// Where the qualified name of a demangled symbol begins: after the return
// type that the symbol of a function template starts with. Its end is the
// start of the parameters, or the symbol's end.
void findName(const std::string& symbol, size_t& begin, size_t& end) {
    begin = 0;
    int depth = 0;
    for (size_t i = 0; i < symbol.size(); ++i) {
        const char c = symbol[i];
        if (depth == 0 && startsWith(symbol, i, "operator") &&
            (i == 0 || !isIdentifierChar(symbol[i - 1])) &&
            (i + 8 == symbol.size() || !isIdentifierChar(symbol[i + 8]))) {
            i = pastOperator(symbol, i + 8) - 1;
        } else if (depth == 0 && startsWith(symbol, i, "decltype (")) {
            // A return type that is an expression.
            i = pastParentheses(symbol, i + 9) - 1;
        } else if (c == '(' && depth == 0 && i + 1 < symbol.size() &&
                   (symbol[i + 1] == '&' || symbol[i + 1] == '*')) {
            // "T (&name(parameters)) [N]": a return type around the name.
            while (i + 1 < symbol.size() && (symbol[i + 1] == '&' || symbol[i + 1] == '*'))
                ++i;
            begin = i + 1;
        } else if (c == '(' && depth == 0) {
            end = i;
            return;
        } else if (c == '<' || c == '[' || c == '(') {
            ++depth;
        } else if (c == '>' || c == ']' || c == ')') {
            --depth;
        } else if (c == ' ' && depth == 0 && !startsWith(symbol, i + 1, "<")) {
            // "operator<< <int>" is one name; any other space ends a return type.
            begin = i + 1;
        }
    }
    end = symbol.size();
}

// A global name that a library defines: a function or variable, or a class
// (the outermost scope of the symbol).
struct GlobalName {
    enum Kind { None, Function, Class, Unreadable } kind = None;
    std::string name;
};

// The global name that a demangled symbol belongs to; None for what belongs
// to another scope or is the compiler's own.
GlobalName globalNameOf(const std::string& symbol) {
    std::string rest = symbol;
    bool ofType = false;
    for (bool again = true; again;) {
        again = false;
        for (const MadeFor& made : madeFor) {
            if (startsWith(rest, 0, made.words)) {
                ofType = ofType || made.type;
                rest.erase(0, std::strlen(made.words));
                again = true;
            }
        }
    }
    if (startsWith(rest, 0, "DW.ref."))
        return {};
    size_t begin = 0;
    size_t end = 0;
    findName(rest, begin, end);
    size_t at = begin;
    while (at < end && isIdentifierChar(rest[at]))
        ++at;
    const std::string first = rest.substr(begin, at - begin);
    if (first.empty())
        return {GlobalName::Unreadable, symbol};
    // Names that begin with two underscores, or one and a capital, are the
    // compiler's and the standard library's.
    if (first.size() > 1 && first[0] == '_' &&
        (first[1] == '_' || std::isupper(static_cast<unsigned char>(first[1]))))
        return {};
    if (first == "operator") {
        const std::string name = rest.substr(begin);
        // The placement forms of new and delete are the standard library's,
        // made where <new> is included.
        const char* const placement = ", void*)";
        if ((startsWith(name, 0, "operator new") || startsWith(name, 0, "operator delete")) &&
            name.size() > std::strlen(placement) &&
            startsWith(name, name.size() - std::strlen(placement), placement))
            return {};
        return {GlobalName::Function, name};
    }
    // A template's arguments aside, "::" after the first name makes it a scope.
    if (at < end && rest[at] == '<') {
        int depth = 0;
        do {
            if (rest[at] == '<')
                ++depth;
            else if (rest[at] == '>')
                --depth;
            ++at;
        } while (at < end && depth > 0);
    }
    const bool scope = startsWith(rest, at, "::") && at < end;
    if (otherScopes.count(first) != 0 && scope)
        return {};
    if (scope || ofType)
        return {GlobalName::Class, first};
    return {GlobalName::Function, first};
}

bool inInterface(const GlobalName& global) {
    switch (global.kind) {
    case GlobalName::None:
        return true;
    case GlobalName::Function:
        return interfaceFunctions.count(global.name) != 0 ||
               interfaceOperators.count(global.name) != 0;
    case GlobalName::Class:
        return interfaceClasses.count(global.name) != 0;
    case GlobalName::Unreadable:
        return false;
    }
    return false;
}

// The symbols of every line of nm's listing that are not the interface's,
// by the global name they belong to; the first such symbol of each name.
std::map<std::string, std::string> outsideTheInterface(const std::string& listing) {
    static const char* const kinds[] = {"", "function or variable", "class", "unreadable symbol"};
    std::map<std::string, std::string> found;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <symbol>"; the other lines name the archive's members.
        const size_t type = line.find(' ');
        if (type == std::string::npos || line.size() < type + 3 || line[type + 2] != ' ')
            continue;
        const GlobalName global = globalNameOf(line.substr(type + 3));
        if (!inInterface(global))
            found.emplace(std::string(kinds[global.kind]) + " " + global.name,
                          line.substr(type + 3));
    }
    return found;
}

// The program nm on the PATH, "" when there is none.
std::string findNm() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/nm";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

TEST(GlobalNames, TheReaderFindsTheOutermostName) {
    struct Case {
        const char* symbol;
        GlobalName::Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {"strprintf(std::string&, char const*, ...)", GlobalName::Function, "strprintf"},
        {"stringFormat[abi:cxx11](char const*, ...)", GlobalName::Function, "stringFormat"},
        {"Logging::logFile", GlobalName::Class, "Logging"},
        {"helper", GlobalName::Function, "helper"},
        {"std::string stringCat<char [4], int>(char const (&) [4], int const&)",
         GlobalName::Function, "stringCat"},
        {"void std::vector<Helper, std::allocator<Helper> >::_M_realloc_insert<Helper>(int)",
         GlobalName::None, ""},
        {"__gnu_cxx::__normal_iterator<Helper*, std::vector<Helper> > std::__lower_bound<int>(int)",
         GlobalName::None, ""},
        {"void vorel::appendStringPiece<int, 0>(std::string&, int)", GlobalName::None, ""},
        {"void Helper<int>::print<long>(std::ostream&) const", GlobalName::Class, "Helper"},
        {"Helper<int>& Helper<int>::operator<< <unsigned long>(unsigned long const&)",
         GlobalName::Class, "Helper"},
        {"Helper::operator()(int) const", GlobalName::Class, "Helper"},
        {"Helper::operator->() const", GlobalName::Class, "Helper"},
        {"Helper::operator std::vector<int, std::allocator<int> >() const", GlobalName::Class,
         "Helper"},
        {"operator<<(std::ostream&, Helper const&)", GlobalName::Function,
         "operator<<(std::ostream&, Helper const&)"},
        {"typeinfo for Helper", GlobalName::Class, "Helper"},
        {"typeinfo name for Helper<Other, Third<Other> >", GlobalName::Class, "Helper"},
        {"vtable for Outer::Inner", GlobalName::Class, "Outer"},
        {"typeinfo for std::_Sp_counted_ptr_inplace<Helper, std::allocator<void> >",
         GlobalName::None, ""},
        {"non-virtual thunk to Helper::~Helper()", GlobalName::Class, "Helper"},
        {"guard variable for Helper::instance()::made", GlobalName::Class, "Helper"},
        {"guard variable for helper()::made", GlobalName::Function, "helper"},
        {"vorel::ObjectPool::renew()", GlobalName::None, ""},
        {"DW.ref.__gxx_personality_v0", GlobalName::None, ""},
        {"__odr_asan_gen_helper", GlobalName::None, ""},
        {"void (*helper())(int)", GlobalName::Function, "helper"},
        {"char const (&std::forward<char const (&) [6]>(char const (&) [6])) [6]", GlobalName::None,
         ""},
        {"decltype ((({parm#1}.base)())-(({parm#2}.base)())) __gnu_cxx::operator-<int*>(int)",
         GlobalName::None, ""},
        {"bool __gnu_cxx::operator!=<char const*>(int const&, int const&)", GlobalName::None, ""},
        {"bool operator!=<Helper>(Helper const&, Helper const&)", GlobalName::Function,
         "operator!=<Helper>(Helper const&, Helper const&)"},
        {"operator new(unsigned long, void*)", GlobalName::None, ""},
        {"operator delete[](void*, void*)", GlobalName::None, ""},
        {"operator new(unsigned long)", GlobalName::Function, "operator new(unsigned long)"},
        {"(anonymous namespace)::helper()", GlobalName::Unreadable,
         "(anonymous namespace)::helper()"},
    };
    for (const Case& c : cases) {
        const GlobalName global = globalNameOf(c.symbol);
        EXPECT_EQ(global.kind, c.kind) << c.symbol;
        if (c.kind != GlobalName::None) {
            EXPECT_EQ(global.name, c.name) << c.symbol;
        }
    }
}

struct Library {
    const char* name;
    const char* path;
};

void PrintTo(const Library& library, std::ostream* out) {
    *out << library.path;
}

class GlobalNamesOf : public ::testing::TestWithParam<Library> {};

TEST_P(GlobalNamesOf, AreTheInterfacesAlone) {
    const std::string nm = findNm();
    if (nm.empty())
        GTEST_SKIP() << "no nm on the PATH to list the library's symbols";
    const Library& library = GetParam();
    const ProgramRun run = runProgram(nm, {"-C", "--defined-only", "-g", library.path});
    ASSERT_EQ(run.status, 0) << nm << " failed on " << library.path << ": " << run.err;
    ASSERT_NE(run.out.find(" T "), std::string::npos) << "no functions listed in " << library.path;
    const std::map<std::string, std::string> found = outsideTheInterface(run.out);
    std::string report;
    for (const auto& [name, symbol] : found)
        report += "\n  " + name + ", e.g. " + symbol;
    EXPECT_TRUE(found.empty()) << library.path
                               << " defines global names that are not the interface's (a "
                                  "helper of the project's own goes into the namespace vorel):"
                               << report;
}

const Library libraries[] = {
    {"utils", VOREL_UTILS_LIBRARY},         {"seqprocessor", VOREL_SEQPROCESSOR_LIBRARY},
    {"asmparser", VOREL_ASMPARSER_LIBRARY}, {"backend", VOREL_BACKEND_LIBRARY},
    {"instrset", VOREL_INSTRSET_LIBRARY},   {"app", VOREL_APP_LIBRARY},
};

INSTANTIATE_TEST_SUITE_P(Libraries, GlobalNamesOf, ::testing::ValuesIn(libraries),
                         [](const ::testing::TestParamInfo<Library>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
