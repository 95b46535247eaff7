// The compound-type substitution: a variable declared with a compound type
// (for example a pair of an agent and a text) is replaced everywhere by a term
// of that shape built from fresh typed variables.
#ifndef VELOR_TRANSLATOR_COMPOUND_TYPES_H_
#define VELOR_TRANSLATOR_COMPOUND_TYPES_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "core/type_table.h"

namespace velor {

// compound_type_substitutions: for every entry whose type is a
// CompoundType, each of its variables (first to last) is bound to its own
// fresh term of the type's shape. The entries are worked through from the last
// to the first (which fixes the numbering of the fresh variables), but the
// result lists the bindings in entry order. Simple types contribute nothing.
Subst compound_type_substitutions(RunContext& ctx, const std::vector<TypeEntry>& entries);
// The same for entries in one piece.
Subst compound_type_substitutions(RunContext& ctx, const TypeEntryList& entries);

// Applies to `rules`, in place, the compound-type substitution of the
// variables of the type table (apply_rules of compound_type_substitutions of
// the table's variables by type).
void substitute_compound_types(RunContext& ctx, std::vector<StepRule>& rules);

// transform_a_compound_type_variable:
//   a simple type T (a Const)   the Var "X" T n, n the compound-type counter
//                               (then advanced); added to the type table
//                               under T
//   CompoundType(u)             u's shape over transformed leaves: Pair and
//                               App elements last to first; Crypt, Scrypt and
//                               Apply the second field first; Inv its field
// Any other shape is an internal error.
Term transform_a_compound_type_variable(RunContext& ctx, Term type);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_COMPOUND_TYPES_H_
