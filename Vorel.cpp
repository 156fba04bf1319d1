/*
 * Builds a processor together with its assembler and simulator, owns all three through raw
 * pointers that the destructor frees, and runs the assembly loop over them. assemble starts every
 * registered section and reads lines from a SourceReader. A line that names a registered section
 * switches currentAsmSection, and every other line goes to the current section. Then every section
 * is finished and the error count comes back with its report. The lines are made in linePool,
 * which starts over with each assembly and is lent to the reader only for the loop. simulate and
 * disassemble hand over to the simulator and the assembler.
 */
#include "Vorel.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>

#include "Logging.h"
#include "asmparser/AsmErrorList.h"
#include "asmparser/AsmSyntax.h"
#include "asmparser/AsmToken.h"
#include "utils/FileSourceReader.h"
#include "utils/StringSourceReader.h"
#include "utils/StringUtils.h"

namespace {

// A negative count becomes 0, so -4 gives 0u and 16 gives 16u; the processor never sees a size
// that wrapped around.
unsigned int words(int count) {
    return count > 0 ? static_cast<unsigned int>(count) : 0u;
}

} // namespace

// The members keep their defaults: no processor, no sections, not assembled.
Vorel::Vorel() = default;

// Delegating first makes the object built, so the destructor frees whatever
// the body had handed over when a later allocation fails.
Vorel::Vorel(const SeqInstructionSet& set, unsigned long long* instructionBuffer,
             int instructionWords, int dataWords, double classicalClockMHz, double realtimeClockMHz)
    : Vorel() {
    // Until adopt runs, the unique_ptrs own the three parts, so if a later make_unique throws, the
    // parts made before it are freed. The assembler and the simulator get the bare processor
    // pointer, so the processor has to outlive both of them.
    auto cpu = newProcessor(set, instructionBuffer, instructionWords, dataWords, classicalClockMHz,
                            realtimeClockMHz);
    auto code = std::make_unique<SeqAssembler>(cpu.get(), AsmSyntax());
    auto simulator = std::make_unique<SeqSim>(cpu.get());
    adopt(std::move(cpu), std::move(code), std::move(simulator));
}

Vorel::Vorel(const SeqInstructionSet& set, int instructionWords, int dataWords)
    : Vorel(set, nullptr, instructionWords, dataWords, 0.0, 0.0) {}

std::unique_ptr<SeqProcessor> Vorel::newProcessor(const SeqInstructionSet& set,
                                                  unsigned long long* instructionBuffer,
                                                  int instructionWords, int dataWords,
                                                  double classicalClockMHz,
                                                  double realtimeClockMHz) {
    auto cpu = std::make_unique<SeqProcessor>(set, instructionBuffer, words(instructionWords),
                                              words(dataWords));
    cpu->classicalClockMHz = classicalClockMHz;
    cpu->realtimeClockMHz = realtimeClockMHz;
    return cpu;
}

void Vorel::adopt(std::unique_ptr<SeqProcessor> cpu, std::unique_ptr<SeqAssembler> code,
                  std::unique_ptr<SeqSim> simulator) {
    // From here on the destructor owns the parts, because the three releases come before either
    // registration that could throw.
    processor = cpu.release();
    assembler = code.release();
    sim = simulator.release();
    // The assembler is registered before the simulator. If both give the same directive, the
    // assembler keeps it.
    registerAsmSection(assembler);
    registerAsmSection(sim);
}

// The simulator and the assembler hold the processor's pointer, so they are deleted first and the
// processor last. Sections that a caller registered are only dropped from the map, never deleted.
Vorel::~Vorel() {
    delete sim;
    delete assembler;
    delete processor;
    asmSections.clear();
}

// A null section is ignored. emplace keeps the first handler for a directive, and a later one with
// the same directive only gets a log line at level 3.
void Vorel::registerAsmSection(AsmSection* section) {
    if (section == nullptr)
        return;
    const std::string key = section->asmSectionGetDirective();
    if (asmSections.emplace(key, section).second) {
        if (Logging::getLogLevel() > 6)
            Logging::write(7, "registered AsmSection handler for directive '%s'", key.c_str());
    } else if (Logging::getLogLevel() > 2) {
        Logging::write(3,
                       "Vorel::registerAsmSection: duplicate AsmSection handler for directive '%s'",
                       key.c_str());
    }
}

int Vorel::assemble(SourceReader& reader, std::string& message) {
    AsmErrorList errors;
    const AsmSyntax syntax;
    std::string startMessage;
    // When the reader cannot start, the function returns 1 before any section is started, so
    // nothing that a section holds is reset.
    if (!reader.start(startMessage)) {
        message = startMessage;
        return 1;
    }

    const bool debug = Logging::getLogLevel() > 6;
    // Sections start and finish in the map's order, which is sorted by directive text, not the
    // order in which they were registered.
    for (const auto& entry : asmSections) {
        if (debug)
            Logging::write(7, "starting section '%s'", entry.first.c_str());
        entry.second->asmSectionStart(errors);
    }

    // Without a ".CODE" section the whole process exits with status 1, because that section takes
    // every line that comes before the first section directive.
    const auto code = asmSections.find(".CODE");
    if (code == asmSections.end()) {
        if (Logging::getLogLevel() >= 0)
            Logging::write(0, "no AsmSection found for '.CODE'");
        std::exit(1);
    }
    currentAsmSection = code->second;

    // The sections have let go of the last assembly's statements, and with
    // them of its lines.
    linePool.renew();
    // PoolScope hands the reader its earlier pool back on every way out of this function,
    // including a rethrown bad_alloc, so the reader is never left pointing at linePool.
    struct PoolScope {
        SourceReader& reader;
        vorel::ObjectPool* const before;
        ~PoolScope() { reader.setLinePool(before); }
    } poolScope{reader, reader.getLinePool()};
    reader.setLinePool(&linePool);

    for (;;) {
        std::shared_ptr<const SourceLine> line;
        try {
            line = reader.nextLine(false);
        } catch (const std::bad_alloc&) {
            // Running out of memory passes up to the caller unchanged. Any other exception from
            // the reader ends the reading as an error of the assembly.
            throw;
        } catch (const std::exception& e) {
            // Recorded like any error of the source: the assembly fails and the
            // sections, finished below, encode nothing.
            errors.emplace<AsmRuntimeError>(SeqAssembler::readFailureText(reader, e));
            break;
        }
        // A null line means the source has ended.
        if (!line)
            break;

        AsmToken token(line);
        syntax.filter2Token(token, syntax.directive);
        // A directive needs at least two characters, starting with the directive character and
        // accepted by the directive rule. For example ".SIM" can qualify, but a lone "." never
        // does.
        const bool control = token.size() >= 2 && token.front() == syntax.directiveChar &&
                             syntax.directive.accept(token.data(), token.size());
        if (control) {
            // ".CPU" and ".END" lines are dropped here and reach no section.
            if (token == ".CPU" || token == ".END")
                continue;
            // A directive that names no registered section falls through to the current section
            // like any other line.
            const auto section = asmSections.find(token.toString());
            if (section != asmSections.end()) {
                if (Logging::getLogLevel() > 5)
                    Logging::write(6, "found section '%s'",
                                   vorel::loggable(section->first).c_str());
                currentAsmSection = section->second;
                continue;
            }
        }
        // A section that returns true stops the reading, and lines after that one are never read.
        if (currentAsmSection->asmSectionProcessLine(line, errors))
            break;
    }

    // Finishing runs after every way out of the loop, a read failure or an early stop included, so
    // every section that was started is also finished.
    for (const auto& entry : asmSections) {
        if (debug)
            Logging::write(7, "finishing section '%s'", entry.first.c_str());
        entry.second->asmSectionFinish(errors);
    }

    const int n = static_cast<int>(errors.size());
    if (Logging::getLogLevel() > 6 && assembler != nullptr)
        Logging::write(7, "%s", vorel::timerReport(assembler->getTimers()).c_str());

    if (n != 0) {
        if (Logging::getLogLevel() > 3)
            Logging::write(4, "assembly failed with %d errors", n);
        message = errors.toStringFullReport("assembler");
        if (message.empty() && Logging::getLogLevel() > 3)
            Logging::write(4, "empty error message");
        return n;
    }
    if (debug)
        Logging::write(7, "assembly completed");
    // This is the only place the flag is set; simulate refuses to run until it is.
    assembled = true;
    return 0;
}

int Vorel::assemble(const std::string& source, std::string& message) {
    StringSourceReader reader(source);
    // The cast picks the reader overload for the StringSourceReader.
    return assemble(static_cast<SourceReader&>(reader), message);
}

int Vorel::assemble(std::shared_ptr<const std::string> source, std::string& message) {
    StringSourceReader reader(std::move(source));
    return assemble(static_cast<SourceReader&>(reader), message);
}

int Vorel::assembleFile(const std::string& fileName, std::string& message) {
    FileSourceReader reader(fileName);
    return assemble(static_cast<SourceReader&>(reader), message);
}

// Returns 1 before any successful assembly or without a simulator. Otherwise a true result from
// the simulator gives 1 and false gives 0.
int Vorel::simulate(int maxInstructions) {
    if (!assembled || sim == nullptr)
        return 1;
    return sim->simulate(maxInstructions) ? 1 : 0;
}

// Without an assembler the text comes back empty and the count is 0.
int Vorel::disassemble(std::string& text) {
    std::ostringstream os;
    const unsigned unknown = assembler != nullptr ? assembler->disassemble(os) : 0u;
    text = os.str();
    return static_cast<int>(unknown);
}
