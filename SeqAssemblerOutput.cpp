// Output operations of SeqAssembler: the .hex file, the disassembly of
// instruction memory and the CPU information block.
#include <cctype>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "SeqAssembler.h"
#include "utils/SafeFileWrite.h"
#include "utils/StringUtils.h"

// Writes the first programSize words of instruction memory, one line of 16 zero-padded lower-case
// hex digits each, so word 1 becomes "0000000000000001". Without instruction memory it reports
// that on std::cerr and returns false before touching the stream.
bool SeqAssembler::printHexOutput(std::ostream& os) const {
    if (!hasInstructionMemory()) {
        std::cerr << "ERROR: No instruction memory available." << std::endl;
        return false;
    }
    const auto& memory = processor->instructionMemory;
    // The fill stays set between writes, but the width resets after each output, so setw is given
    // again for every word.
    os << std::hex << std::setfill('0');
    for (uint32_t address = 0; address < programSize; ++address)
        os << std::setw(16) << memory.read(address) << "\n";
    // Decimal and blank fill are set whatever the stream had before; the caller's earlier base and
    // fill are not restored.
    os << std::dec << std::setfill(' ');
    return true;
}

bool SeqAssembler::saveHexOutput(const std::string& fileName) const {
    bool noMemory = false;
    // saveFileSafely gives the writer the stream, and a writer result of false makes the save
    // fail. noMemory keeps track of which failure was already reported.
    const vorel::SaveResult result = vorel::saveFileSafely(fileName, [&](std::ostream& os) {
        noMemory = !printHexOutput(os);
        return !noMemory;
    });
    // Without instruction memory printHexOutput has said so already; every
    // other failure, a name refused before the writer ran among them, is said
    // here.
    if (!noMemory)
        vorel::reportSaveFailure(
            result, fileName, stringCat("ERROR: could not open file ", fileName, " for writing"));
    // Success means only that the save reports saved; a writer that failed never counts.
    return result == vorel::SaveResult::saved;
}

// The address is stored even when decoding fails. Each argument value is the word shifted right by
// the field's lsb, masked to 0 to 63 so the shift stays defined, and then masked with the field
// mask. For example, with lsb 38 and mask 0xFFF, a word holding 5 << 38 yields 5.
bool SeqAssembler::disassemble(instruction_t word, uint32_t address,
                               AsmInstruction& instruction) const {
    instruction.address = address;
    instruction.hasAddress = true;
    if (processor == nullptr)
        return false;
    const SeqInstructionSet& set = processor->instructionSet;
    const std::shared_ptr<SeqInstructionDef> def = set.findForBinary(word);
    if (def) {
        instruction.mnemonic = AsmToken(def->mnemonic);
        for (const std::shared_ptr<SeqArgument const>& argument : def->arguments) {
            auto decoded = std::make_shared<AsmArgument>();
            const SeqField& field = *argument->field;
            decoded->value =
                static_cast<AsmArgument::value_t>((word >> (field.lsb & 63u)) & field.mask);
            decoded->hasValue = true;
            const std::string& prefix = argument->registerPrefix;
            // The register name is the prefix's first character when that character is a letter;
            // otherwise it is 0.
            decoded->registerName =
                !prefix.empty() && std::isalpha(static_cast<unsigned char>(prefix[0])) ? prefix[0]
                                                                                       : 0;
            instruction.arguments.push_back(std::move(decoded));
        }
        return true;
    }

    // An opcode wider than 32 bits cannot be an id in the set, so the lookup is skipped and the
    // word is named by its opcode alone.
    const unsigned long long opcode = processor->getInstructionOpcode(word);
    std::shared_ptr<SeqInstructionVariations> variations;
    if (opcode <= 0xFFFFFFFFull)
        variations = set.findById(static_cast<uint32_t>(opcode));
    // Variations with a count of 0 are named as an unknown opcode.
    if (variations && variations->count != 0)
        instruction.mnemonic = AsmToken(stringCat(variations->mnemonic(), "_UNKNOWN_select_",
                                                  processor->getInstructionSelect(word)));
    else
        instruction.mnemonic = AsmToken(stringCat("UNKNOWN_opcode_", opcode));
    // Both fallback mnemonics still return false, so callers count the word as unknown.
    return false;
}

// Writes the single instruction without a line end, starting at column 0.
bool SeqAssembler::disassemble(instruction_t word, uint32_t address, std::ostream& os) const {
    AsmInstruction instruction;
    const bool found = disassemble(word, address, instruction);
    int col = 0;
    parser.unparseInstruction(os, instruction, col);
    return found;
}

// Writes one line per word, each flushed by std::endl, and returns how many words matched no
// definition. With no processor it writes nothing and returns 0.
unsigned SeqAssembler::disassemble(std::ostream& os) const {
    unsigned unknown = 0;
    if (processor == nullptr)
        return unknown;
    const auto& memory = processor->instructionMemory;
    for (uint32_t address = 0; address < programSize; ++address) {
        AsmInstruction instruction;
        if (!disassemble(memory.read(address), address, instruction))
            ++unknown;
        int col = 0;
        parser.unparseInstruction(os, instruction, col);
        os << std::endl;
    }
    return unknown;
}

int SeqAssembler::saveDisassemble(const std::string& fileName) const {
    // saveCounted passes on the writer's count; the tests expect -1 when the file cannot be opened
    // or written.
    return vorel::saveCounted(
        fileName, [this](std::ostream& os) { return static_cast<int>(disassemble(os)); });
}

// Each width is the type's size in bytes times 8.
void SeqAssembler::printCPU_info() {
    std::cout << "CPU info:"
              << "\n\tSize of int           : " << 8 * sizeof(int) << " bits"
              << "\n\tSize of long int      : " << 8 * sizeof(long int) << " bits"
              << "\n\tSize of long long int : " << 8 * sizeof(long long int) << " bits"
              << "\n\tSize of instruction_t : " << 8 * sizeof(instruction_t) << " bits"
              << "\n\tSize of Arg::value_t  : " << 8 * sizeof(Arg::value_t) << " bits" << std::endl;
}
