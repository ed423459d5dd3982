#pragma once

// Where --follow starts, decided once for the command line and the library:
// the vector tables of a names file, and the entries the file and the names
// file give (trusted, walked before any guess).

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/program_words.h"
#include "image/loaded_program.h"
#include "names/annotations.h"

namespace nervakol {

// The word at `address` (listed at `base`), or none where the image holds
// no whole word there.
std::optional<std::uint16_t> wordAt(const ProgramWords& program, std::uint32_t base, std::uint32_t address);

// The names file's vector tables: each word's target is a routine, named
// (sub_ and its address where nothing names it) so that its label line
// shows, and said by a comment before the word. Returns the targets as
// entries of --follow.
std::vector<FlowEntry> vectorTargets(const ProgramWords& program, std::uint32_t base, Annotations& names);

// The trusted entries beside the vectors: the file's own (its start address
// and function symbols, moved by `shift`), the names file's `code` lines and
// its nm code symbols. The comments quote names escaped where they break
// the identifier rule.
std::vector<FlowEntry> givenEntries(const LoadedProgram& loaded, std::uint32_t shift, const Annotations& names);

// --follow's walk: from `entries` (the start of the range or image, the
// vectors') and the given ones, then what it finds named into `named`,
// which may be `names` itself.
FlowResult followProgram(const ProgramWords& program, std::uint32_t base, const LoadedProgram& loaded,
                         std::uint32_t shift, const Annotations& names, std::vector<FlowEntry> entries,
                         Annotations& named);

// Names what the walk found behind jumps through registers, as a names
// file's vectors are named: each target without a name gets one (sub_ for
// a call's, loc_ for a jump's), each table word a comment with its case
// number and target, and each table is a vector table of the names, so that
// --asm writes its words as labels.
void nameFoundTargets(const FlowResult& flow, const ProgramWords& program, std::uint32_t base, Annotations& names);

}  // namespace nervakol
