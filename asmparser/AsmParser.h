// The assembly line parser: turns source lines into statements in its
// container, keeps the ".DEF" symbols and the directive table, collects one
// error per faulty line, and writes statements back as aligned text.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "asmparser/AsmArgument.h"
#include "asmparser/AsmContainer.h"
#include "asmparser/AsmDirective.h"
#include "asmparser/AsmDirectiveProcessor.h"
#include "asmparser/AsmError.h"
#include "asmparser/AsmErrorList.h"
#include "asmparser/AsmInstruction.h"
#include "asmparser/AsmStatement.h"
#include "asmparser/AsmSyntax.h"
#include "asmparser/AsmToken.h"
#include "utils/ObjectPool.h"
#include "utils/SourceLine.h"
#include "utils/SourceReader.h"
#include "utils/StopWatch.h"

class AsmParser {
public:
    // Flags for which parsed items are kept and which are written back. keptDirectives is a set of
    // directive names.
    struct AsmConfig {
        bool keepComments = false;
        bool keepCommentLines = false;
        bool keepAllDirectives = false;
        bool unparseLabels = true;
        bool addressAsLabel = true;
        bool unparseComments = true;
        bool unparseCommentLines = true;
        bool unparseDirectives = true;
        std::unordered_set<std::string> keptDirectives;
    };

    // Default target columns for the writer: labels at 0, instructions at 8, arguments at 20 and
    // comments at 40. A caller's col only ever moves forward toward them.
    struct AsmFormat {
        int instructionColumn = 8;
        int argumentColumn = 20;
        int commentColumn = 40;
        int labelColumn = 0;
    };

    // A symbol keeps its name, its value as a token, and the source line number, which is 0 by
    // default.
    struct Symbol {
        AsmToken name;
        AsmToken value;
        int lineNr = 0;
    };

    class IgnoreDirective : public AsmDirectiveProcessor {
    public:
        using AsmDirectiveProcessor::AsmDirectiveProcessor;
        // process does nothing, so a directive given to this processor has no effect of its own.
        void process(std::shared_ptr<AsmDirective>&) override {}
    };

    // The symbol itself is added by the parser after process() returns.
    class DirectiveSymbolInserter : public AsmDirectiveProcessor {
    public:
        using AsmDirectiveProcessor::AsmDirectiveProcessor;
        void process(std::shared_ptr<AsmDirective>&) override {}
        // The one processor shown whose isSymbol is true.
        bool isSymbol() const override { return true; }
    };

    using Timer = StopWatch<std::chrono::system_clock>;
    using SymbolTable = std::unordered_map<std::string, Symbol>;

    AsmSyntax syntax;
    AsmConfig config;
    AsmFormat format;
    // The map is ordered by AsmToken and holds one processor per directive keyword.
    std::map<AsmToken, std::shared_ptr<AsmDirectiveProcessor>> directiveProcessors;
    AsmContainer container;
    // Keyed by the symbol's name as a std::string.
    SymbolTable symbols;
    // Counts since the last start; each stops at INT_MAX instead of wrapping.
    int lines = 0;
    int instructions = 0;
    int directives = 0;
    // parseTimer is one of the shared StopWatch timers; timers holds the list that printTimers can
    // report.
    std::shared_ptr<Timer> parseTimer;
    std::vector<std::shared_ptr<Timer>> timers;
    std::shared_ptr<AsmInstruction> pendingLabel;
    // Statements and operands of one assembly; starts over with the next.
    vorel::ObjectPool objects;

    AsmParser();
    explicit AsmParser(const AsmSyntax& syntax);
    // Copying is deleted, so a parser, its object pool and its container are never duplicated.
    AsmParser(const AsmParser&) = delete;
    AsmParser& operator=(const AsmParser&) = delete;

    void init();
    void setSyntax(const AsmSyntax& s);
    void setSyntax(AsmSyntax&& s);

    // Line parser.
    void initializeParsing();
    bool start();
    void processLine(const std::shared_ptr<const SourceLine>& line, AsmErrorList& errors);
    void finish(AsmErrorList& errors);
    unsigned parse(SourceReader& reader, AsmErrorList& errors);
    std::shared_ptr<AsmStatement> parseLine(const std::shared_ptr<const SourceLine>& line);
    void parseComment(std::shared_ptr<AsmStatement>& statement, AsmToken& rest);
    void parseInstruction(std::shared_ptr<AsmInstruction>& instruction, AsmToken& rest);
    std::shared_ptr<AsmArgument> parseArgument(const AsmToken& text);
    void parseArgValue(AsmArgument& argument);
    // Static, so the value of a token can be read without a parser; kind is a C string passed
    // along with the text.
    static long long getArgumentValue(const AsmToken& text, const char* kind);

    // Directives and symbols.
    void setDirectiveProcessor(const std::shared_ptr<AsmDirectiveProcessor>& processor);
    void setDirectiveSymbolInserter(const std::string& keyword);
    void ignoreDirective(const std::string& keyword);
    void parseDirective(std::shared_ptr<AsmDirective>& directive, AsmToken& rest);
    void processDirective(std::shared_ptr<AsmDirective>& directive);
    // Returns an iterator and a flag, the same shape as the table's own insert result;
    // checkSymbolAdd takes that pair together with the directive.
    std::pair<SymbolTable::iterator, bool> addSymbol(const AsmToken& name, const AsmToken& value,
                                                     int lineNr);
    std::pair<SymbolTable::iterator, bool> addSymbol(const AsmDirective& directive);
    void checkSymbolAdd(const std::pair<SymbolTable::iterator, bool>& result,
                        const AsmDirective& directive);
    // Const lookups: findSymbol fills value and returns a bool, and resolveSymbol works on an
    // argument in place.
    bool findSymbol(const AsmToken& name, AsmToken& value) const;
    bool resolveSymbol(AsmArgument& argument) const;

    // Writer. col is the current column, advanced by what is written.
    static void alignToColumn(std::ostream& os, int column, int& col);
    static void unparseArgument(std::ostream& os, const AsmArgument& argument);
    static int unparseArgument(std::ostream& os, const AsmArgument& argument, int& col);
    int unparseAddressLabel(std::ostream& os, const AsmToken& label, int& col) const;
    void unparseAddressAsLabel(std::ostream& os, unsigned long address, int& col) const;
    void unparseComment(std::ostream& os, const AsmToken& comment, int& col) const;
    static void unparseDirective(std::ostream& os, const AsmDirective& directive, int& col);
    // The disassembly calls this with col set to 0 for each instruction.
    void unparseInstruction(std::ostream& os, const AsmInstruction& instruction, int& col) const;
    // Returns the stream, so calls can be chained.
    std::ostream& unparseStatement(std::ostream& os, const AsmStatement& statement) const;
    int unparse(std::ostream& os) const;
    // The tests expect a negative result when the file cannot be opened, with a "Could not open
    // file" line on std::cerr.
    int saveUnparsed(const std::string& fileName) const;
    void printTimers() const;
};
