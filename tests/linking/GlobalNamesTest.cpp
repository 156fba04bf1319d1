// The libraries define in the global namespace only the interface that a
// program linking them uses: every global function, variable and class that
// nm finds in them is on the lists below. A helper that only the project
// calls stands in the namespace vorel, where it cannot clash with a name of
// the program's own (see OwnNamesTest.cpp).
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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

// What the placement forms of new and delete are mangled to (a size_t is "m",
// or "j" where it has 32 bits). They are the standard library's, made where
// <new> is included.
const std::set<std::string> placementNewAndDelete = {"_ZnwmPv", "_ZnamPv",  "_ZnwjPv",
                                                     "_ZnajPv", "_ZdlPvS_", "_ZdaPvS_"};

// A symbol as nm -C prints it; the symbol itself where it is no mangled name.
std::string readable(const std::string& symbol) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text != nullptr ? text.get() : symbol;
}

// Names that begin with two underscores, or one and a capital, are the
// compiler's and the standard library's.
bool reserved(const std::string& name) {
    return name.size() > 1 && name[0] == '_' &&
           (name[1] == '_' || std::isupper(static_cast<unsigned char>(name[1])));
}

// A global name that a library defines: a function or variable, or a class
// (the outermost scope of the symbol).
struct GlobalName {
    enum Kind { None, Function, Class, Unreadable } kind = None;
    std::string name;
};

// Past a number of a mangled name ("n" for a minus, then digits) and the "_"
// after it.
size_t pastNumber(const std::string& symbol, size_t at) {
    if (at < symbol.size() && symbol[at] == 'n')
        ++at;
    while (at < symbol.size() && std::isdigit(static_cast<unsigned char>(symbol[at])))
        ++at;
    return at + 1;
}

// Past the adjustment of a thunk: "h<offset>_" or "v<offset>_<offset>_".
size_t pastCallOffset(const std::string& symbol, size_t at) {
    if (at >= symbol.size())
        return at;
    if (symbol[at] == 'h')
        return pastNumber(symbol, at + 1);
    if (symbol[at] == 'v')
        return pastNumber(symbol, pastNumber(symbol, at + 1));
    return at;
}

// The global name that the mangled name at `at` belongs to; `ofType` where the
// symbol is made for a type (a vtable, typeinfo), whose name is then a class's.
GlobalName nameAt(const std::string& symbol, size_t at, bool ofType) {
    auto isAt = [&](const char* chars) {
        return at < symbol.size() && std::strchr(chars, symbol[at]) != nullptr;
    };
    const bool nested = isAt("N");
    if (nested) {
        ++at;
        while (isAt("KVrRO"))
            ++at;
    } else if (ofType && !isAt("0123456789SZ")) {
        // A function, pointer, array or built-in type (the typeinfo that
        // clang's -fsanitize=function adds): it is no class of anyone's.
        return {};
    }
    if (isAt("Z")) // A name local to a function: that function's.
        return nameAt(symbol, at + 1, false);
    if (isAt("S")) // "St" and the abbreviations "Sa", "Ss"... are std.
        return {};
    if (!nested && isAt("L")) // Internal linkage.
        ++at;
    if (isAt("0123456789")) {
        size_t length = 0;
        while (isAt("0123456789"))
            length = length * 10 + static_cast<size_t>(symbol[at++] - '0');
        const std::string first = symbol.substr(at, length);
        // Each translation unit's own: one that nm lists all the same is a fault.
        if (first.compare(0, 10, "_GLOBAL__N") == 0)
            return {GlobalName::Class, "(anonymous namespace)"};
        if (reserved(first) || (nested && otherScopes.count(first) != 0))
            return {};
        return {nested || ofType ? GlobalName::Class : GlobalName::Function, first};
    }
    if (!nested && isAt("abcdefghijklmnopqrstuvwxyz")) {
        // An operator in the global namespace, told apart by what it takes.
        if (placementNewAndDelete.count(symbol) != 0)
            return {};
        return {GlobalName::Function, readable(symbol)};
    }
    return {GlobalName::Unreadable, symbol};
}

// The special names that are made for a name, and whether that name is a
// type's: vtables, VTTs, construction vtables, typeinfo and its name; guard
// variables, reference temporaries, transaction clones, TLS init and wrapper
// functions. The thunks ("Th", "Tv", "Tc") are read on their own.
struct MadeFor {
    const char* code;
    bool ofType;
};
const MadeFor madeFor[] = {{"TV", true},  {"TT", true},  {"TC", true},  {"TI", true},
                           {"TS", true},  {"GV", false}, {"GR", false}, {"GTt", false},
                           {"TH", false}, {"TW", false}};

// The global name that a symbol of nm's listing belongs to; None for what
// belongs to another scope or is the compiler's own. It is read from the
// mangled name, where the scope comes first; in nm -C's text a return type or
// a decltype may stand before it.
GlobalName globalNameOf(const std::string& symbol) {
    if (symbol.compare(0, 2, "_Z") != 0) {
        // A C name is its own, unless the compiler made it; "DW.ref." refers
        // to a personality routine or a typeinfo for the unwinder.
        if (reserved(symbol) || symbol.compare(0, 7, "DW.ref.") == 0)
            return {};
        return {GlobalName::Function, symbol};
    }
    for (const MadeFor& made : madeFor)
        if (symbol.compare(2, std::strlen(made.code), made.code) == 0)
            return nameAt(symbol, 2 + std::strlen(made.code), made.ofType);
    if (symbol.compare(2, 2, "Tc") == 0)
        return nameAt(symbol, pastCallOffset(symbol, pastCallOffset(symbol, 4)), false);
    if (symbol.compare(2, 1, "T") == 0)
        return nameAt(symbol, pastCallOffset(symbol, 3), false);
    return nameAt(symbol, 2, false);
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
// by the global name they belong to; the first such symbol of each name, as
// nm -C prints it.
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
        const std::string symbol = line.substr(type + 3);
        const GlobalName global = globalNameOf(symbol);
        if (!inInterface(global))
            found.emplace(std::string(kinds[global.kind]) + " " + global.name, readable(symbol));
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
    const GlobalName::Kind none = GlobalName::None, function = GlobalName::Function,
                           type = GlobalName::Class, unreadable = GlobalName::Unreadable;
    struct Case {
        const char* symbol;
        GlobalName::Kind kind;
        const char* name;
        bool inInterface;
    };
    const Case cases[] = {
        // Global functions and variables, of the interface and not.
        {"_Z9strprintfRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKcz", function,
         "strprintf", true},
        {"_Z12stringFormatB5cxx11PKcz", function, "stringFormat", true},
        {"_Z6helperv", function, "helper", false},
        {"_ZL6helperv", function, "helper", false},
        {"_ZGR6helper_", function, "helper", false},
        {"_ZTW6helper", function, "helper", false},
        {"_Z5vorelv", function, "vorel", false},
        {"_Z7append_IJA16_cyEEvbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEDpRKT_",
         function, "append_", true},
        {"_Z6helperI8AsmTokenEvRKT_", function, "helper", false},
        // C names: a function or variable of its own, or the compiler's.
        {"helper", function, "helper", false},
        {"DW.ref.__gxx_personality_v0", none, "", true},
        {"DW.ref._ZTI6Helper", none, "", true},
        {"__odr_asan_gen_helper", none, "", true},
        {"__clang_call_terminate", none, "", true},
        // Members of a global class, with its qualifiers and template arguments.
        {"_ZN7Logging7logFileE", type, "Logging", true},
        {"_ZNK7Logging5levelEv", type, "Logging", true},
        {"_ZN15StreamExceptionI15AsmRuntimeErrorED0Ev", type, "StreamException", true},
        {"_ZNK6HelperIiE5printIlEEvRSo", type, "Helper", false},
        {"_ZN6HelperIiElsImEERS0_RKT_", type, "Helper", false},
        {"_ZNK6HelperclEi", type, "Helper", false},
        {"_ZNK6HelpercvSt6vectorIiSaIiEEEv", type, "Helper", false},
        {"_ZNKO6Helper4takeEv", type, "Helper", false},
        {"_ZN5Outer5Inner3runEv", type, "Outer", false},
        {"_ZN6HelperI8AsmTokenE3runEv", type, "Helper", false},
        {"_ZN12_GLOBAL__N_16helperEv", type, "(anonymous namespace)", false},
        // The other scopes, also where they take a class of ours.
        {"_ZNSt6vectorI6HelperSaIS0_EE17_M_realloc_insertIJS0_EEEvN9__gnu_cxx17__normal_"
         "iteratorIPS0_S2_EEDpOT_",
         none, "", true},
        {"_ZSt13__lower_boundIPiiN9__gnu_cxx5__ops14_Iter_less_valEET_S4_S4_RKT0_T1_", none, "",
         true},
        {"_ZNSaI6HelperEC1Ev", none, "", true},
        {"_ZNKSs4sizeEv", none, "", true},
        {"_ZZNSt19_Sp_make_shared_tag5_S_tiEvE5__tag", none, "", true},
        {"_ZN9__gnu_cxx13new_allocatorI6HelperE8allocateEmPKv", none, "", true},
        {"_ZN5vorel17appendStringPieceIiLi0EEEvRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcE"
         "EET_",
         none, "", true},
        {"_ZN5vorel10ObjectPool5renewEv", none, "", true},
        // Vtables, VTTs and typeinfo, of a global class and of the other scopes'.
        {"_ZTV8AsmError", type, "AsmError", true},
        {"_ZTI8AsmError", type, "AsmError", true},
        {"_ZTS8AsmError", type, "AsmError", true},
        {"_ZTI6Helper", type, "Helper", false},
        {"_ZTS6HelperI5Other5ThirdIS0_EE", type, "Helper", false},
        {"_ZTVN5Outer5InnerE", type, "Outer", false},
        {"_ZTT6Helper", type, "Helper", false},
        {"_ZTC6Helper0_4Base", type, "Helper", false},
        {"_ZTVN5vorel19InvalidIntegerErrorE", none, "", true},
        {"_ZTIN5vorel19InvalidIntegerErrorE", none, "", true},
        {"_ZTSN5vorel19InvalidIntegerErrorE", none, "", true},
        {"_ZTISt23_Sp_counted_ptr_inplaceI6HelperSaIvELN9__gnu_cxx12_Lock_policyE2EE", none, "",
         true},
        {"_ZTIZ12stringFormatB5cxx11PKczE5Local", function, "stringFormat", true},
        // Typeinfo of function, pointer and built-in types, as clang's
        // -fsanitize=function makes them: no class, whatever they take.
        {"_ZTIFvvE", none, "", true},
        {"_ZTSFvvE", none, "", true},
        {"_ZTIFPKcvE", none, "", true},
        {"_ZTIFvRK6HelperE", none, "", true},
        {"_ZTIPFvvE", none, "", true},
        {"_ZTIPK6Helper", none, "", true},
        {"_ZTIi", none, "", true},
        {"_ZTIDn", none, "", true},
        // Thunks: non-virtual, virtual, covariant.
        {"_ZThn8_N13AsmFatalErrorD0Ev", type, "AsmFatalError", true},
        {"_ZThn8_N6HelperD1Ev", type, "Helper", false},
        {"_ZTv0_n24_N6HelperD0Ev", type, "Helper", false},
        {"_ZTch0_h16_N6Helper5cloneEv", type, "Helper", false},
        {"_ZTv0_n24_N5vorel4BaseD1Ev", none, "", true},
        // Guard variables of statics in a member function and in a function.
        {"_ZGVZN6Helper8instanceEvE4made", type, "Helper", false},
        {"_ZGVZ6helpervE4made", function, "helper", false},
        {"_ZGVZN5vorel4poolEvE4made", none, "", true},
        // Global operators, by what they take; the placement new and delete
        // are the standard library's.
        {"_ZlsRSoRK8AsmToken", function, "operator<<(std::ostream&, AsmToken const&)", true},
        {"_ZlsRSoRKN17SeqInstructionDef9SignatureE", function,
         "operator<<(std::ostream&, SeqInstructionDef::Signature const&)", true},
        {"_ZlsRSoRK6Helper", function, "operator<<(std::ostream&, Helper const&)", false},
        {"_ZneI6HelperEbRKT_S3_", function, "bool operator!=<Helper>(Helper const&, Helper const&)",
         false},
        {"_ZnwmPv", none, "", true},
        {"_ZdaPvS_", none, "", true},
        {"_Znwm", function, "operator new(unsigned long)", false},
        // No name where one should start.
        {"_Z", unreadable, "_Z", false},
        {"_ZNUt_3runEv", unreadable, "_ZNUt_3runEv", false},
    };
    for (const Case& c : cases) {
        const GlobalName global = globalNameOf(c.symbol);
        EXPECT_EQ(global.kind, c.kind) << c.symbol;
        if (c.kind != GlobalName::None) {
            EXPECT_EQ(global.name, c.name) << c.symbol;
        }
        EXPECT_EQ(inInterface(global), c.inInterface) << c.symbol;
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
    const ProgramRun run = runProgram(nm, {"--defined-only", "-g", library.path});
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
