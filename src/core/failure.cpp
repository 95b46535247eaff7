/*
 * Maps a failure kind to its row in a constant table: the dotted name, the message text before and
 * after an optional insert, a short account, and a remedy. The insert tag says what goes between
 * the two text parts, such as a contact or a size; with I::None the second part is empty. A null
 * account or remedy means the table has no fixed wording for it. The rows are indexed by the
 * numeric value of the kind, so a new kind needs a row at the matching position, and compile-time
 * checks refuse the build otherwise. The table is constant data and a lookup allocates nothing, so
 * it also serves kinds such as OutOfMemory.
 */
#include "core/failure.h"

#include <iterator>

namespace velor {

namespace {

using K = FailureKind;
using I = ReportInsert;

// Comments several kinds share.
constexpr const char* kNonLeftLinear =
    "For technical reasons about non-left-linearity in term rewriting with "
    "tree automaton,\n   this protocol cannot be checked. \n   Sorry.";
// Ends in "contact: " because its rows all use I::Contact: the contact is inserted right after the
// trailing space, and kThankYou closes the sentence. Used without an insert, the message would
// break off there.
constexpr const char* kUnknownBug = "This bug is not known yet.\n   Please contact: ";
// Starts with the full stop that ends the contact sentence, so the text before the insert must not
// bring its own. Two rows spell out a variant with one space before "Thank" instead of three;
// putting this constant there would change the printed message.
constexpr const char* kThankYou = ".\n   Thank you.";

// The accounts several kinds share.
constexpr const char* kFailed = "the translation failed";
// Paired with kOwnFault in each row that uses it: the account says that the translation
// contradicted itself, and the remedy asks for a report, since no change to the specification is
// suggested. AbstractionNotProtected also prints a contact but has an account of its own and a
// null remedy, so a contact insert does not imply this pair.
constexpr const char* kInconsistency = "the translation met an inconsistency of its own";
// Stands in the remedy column, the last field of a row, where other rows advise how to change the
// specification or hold a null pointer.
constexpr const char* kOwnFault =
    "this is a fault of the translation itself; please report it with the specification";

// One row per kind, in the order of FailureKind.
constexpr FailureRow kRows[] = {
    {K::ConditionsOnBothSides, "Parsertypes.ConditionsinIF",
     "Sorry, there are conditions and VELOR does not support conditions", I::None, "",
     "a step may carry conditions on one side only",
     "keep the conditions of a step on one side only: move the right-hand ones to the "
     "left-hand side or drop them"},
    {K::XorOperator, "Parsertypes.Xor_operator",
     "Sorry, currently VELOR does not support XOR operator", I::None, "",
     "the xor operator is not supported",
     "xor cannot be translated: the tree automata have no equational theory for it; model "
     "the protocol without xor"},
    {K::ExpOperator, "Parsertypes.Exp_operator",
     "Sorry, currently VELOR does not support Exp operator", I::None, "",
     "the exp operator is not supported",
     "exp cannot be translated: Diffie-Hellman exponentiation needs an equational theory "
     "the tree automata lack; model the key as a fresh shared value"},
    {K::SetHandling, "Parsertypes.SetHandling", "Sorry, VELOR does not support set up to now",
     I::None, "", "sets are not supported",
     "sets cannot be translated: keep the set's members as separate state arguments, or "
     "drop the contains facts and conditions"},
    // The account gives the nesting bound of the parser, or of the term
    // store for a generated term; the remedy is the parser's.
    {K::NestingTooDeep, "Parsertypes.NestingTooDeep",
     "Sorry, the terms of this specification are nested too deeply for VELOR. \n", I::None,
     "", nullptr,
     "write the term with fewer levels, e.g. with a pair of parts instead of a chain of "
     "nested applications"},
    {K::DeclarationsTooLarge, "Parsertypes.DeclarationsTooLarge",
     "The types section of this specification declares more names than VELOR can hold in "
     "2 GiB, so VELOR does not do the verification. \n",
     I::None, "", kFailed, nullptr},
    {K::NoRuleUnifiable, "Translator.NoRuleUnifiable", kNonLeftLinear, I::None, "",
     "an initial state fact matches no rule",
     "give the fact the symbol and the arguments of a step's first state fact, or add a "
     "step that starts from it"},
    {K::SomethingIsWrong, "Translator.SomethingIsWrong",
     "Technical problem in implementation.\n   Please contact: ", I::Contact,
     ".\n Thank you.", kInconsistency, kOwnFault},
    {K::NoAbstractionDefined, "Translator.NoAbstractionDefined",
     "Technical problem about abstractions in implementation.\n   Please contact: ",
     I::Contact, ".\n Thank you.", kInconsistency, kOwnFault},
    {K::NoSecretToCheck, "Translator.NoSecretToCheck",
     "There is no secrecy property to check. \n", I::None, "",
     "there is no secrecy property to check",
     "add secret(Value,label,Set) to the right-hand side of the step that creates the "
     "value"},
    {K::SomeRulesAreNotExecutable, "Translator.SomeRulesAreNotExecutable",
     "Some rules may be not fired so VELOR does not do the verification. \n", I::None, "",
     "an honest session cannot fire every rule", nullptr},
    {K::TooManyInstances, "Translator.TooManyInstances",
     "The abstractions of this specification need more than 1000000 instances of their "
     "agents, so VELOR does not do the verification. \n",
     I::None, "", "the prior terms would be too many",
     "use fewer agents in the initial state, or --2AgentsOnly, or abstractions with fewer "
     "agent arguments"},
    {K::IllFormedOutput, "FileChecking.IllFormedOutput",
     "The completion-tool input for this specification would not be well formed, so VELOR "
     "does not do the verification. \n",
     I::None, "", "velor would print a completion-tool input that is not well formed",
     nullptr},
    {K::NoVariableShouldBeHere, "Initialautomongeneration.NoVariableShouldBeHere", "",
     I::CarriedText,
     "There are variables in the initial state. The current version does not support it "
     "yet. Sorry\n",
     "the initial state holds variables", nullptr},
    {K::TableEntryNotTransition, "Initialautomongeneration.NotaTransition", kUnknownBug,
     I::Contact, kThankYou, kInconsistency, kOwnFault},
    {K::ConstantNotProtected, "ApproximationFunction.ConstantNotProtected",
     "Technical problem about constants protection in implementation.\n   Please contact: ",
     I::Contact, kThankYou, kInconsistency, kOwnFault},
    {K::AbstractionNotProtected, "ApproximationFunction.AbstractionNotProtected",
     "Technical problem about constants protection in the approximation function.\n   "
     "Please contact: ",
     I::Contact, kThankYou, "a declared abstraction stays bare in the rewrite rules",
     nullptr},
    {K::RuleNotInstantiable, "Sim.VerificationNotPossible1", kNonLeftLinear, I::None, "",
     "a rule runnable in the honest session cannot be instantiated", nullptr},
    {K::SessionStuck, "Sim.VerificationNotPossible2",
     "Apparently, the IF specification is not executable. VELOR does not do the "
     "verification. \n   Try to remove all the macros of  your KOLVA specification. Sorry.",
     I::None, "", "no rule can fire at the start of the honest session",
     "let the first step of a role receive start, as in "
     "state_A(A,B,0,SID).iknows(start) =[exists Na]=> ..."},
    {K::SessionLoops, "Sim.SessionLoops", kUnknownBug, I::Contact, kThankYou,
     "the honest session loops",
     "let every step move its role to a new state (a step counter that grows), so that the "
     "session cannot come back to where it was"},
    {K::SimulationLimit, "Sim.SimulationLimit",
     "The simulation of the honest session exceeds the limit of the simulator, so VELOR "
     "does not do the verification. \n",
     I::None, "", "the simulation of one honest session went past its limits",
     "simulate a smaller session: fewer steps, or steps that do not fire again and again on "
     "their own messages"},
    {K::MatchingLimit, "Sim.MatchingLimit",
     "The simulation of the honest session needs more matching than the simulator allows, "
     "so VELOR does not do the verification. \n",
     I::None, "", kFailed, nullptr},
    {K::SessionTooLarge, "Sim.SessionTooLarge",
     "The honest session builds states and messages too large for the translation, so "
     "VELOR does not do the verification. \n",
     I::None, "", kFailed, nullptr},
    {K::SpecificationTooLarge, "Utilities.SpecificationTooLarge",
     "The specification is larger than 256 MiB, so VELOR does not read it. \n", I::None, "",
     kFailed, nullptr},
    {K::OutputTooLarge, "Output.OutputTooLarge",
     "The completion-tool input for this specification would be larger than ",
     I::OutputBound, ", so VELOR does not do the verification. \n", kFailed, nullptr},
    {K::TranslationTimeout, "Main.TranslationTimeout",
     "The translation of this specification takes longer than the time allowed, so VELOR "
     "does not do the verification. \n",
     I::None, "", kFailed, nullptr},
    {K::TranslationStackRefused, "Main.TranslationStackRefused", "The system refused the ",
     I::StackSize,
     " MiB stack the translation runs on, so VELOR does not do the verification. \n",
     kFailed, nullptr},
    {K::OutputNotWritten, "Main.OutputNotWritten",
     "The completion-tool input could not be written on standard output, so VELOR does not "
     "do the verification. \n",
     I::None, "", kFailed, nullptr},
    {K::OutOfMemory, "Main.OutOfMemory",
     "The translation of this specification needs more memory than the system gives, so "
     "VELOR does not do the verification. \n",
     I::None, "", kFailed, nullptr},
    // A generic failure the specification cannot be read for is worded
    // apart by velor-explain.
    {K::Generic, "Failure", kUnknownBug, I::Contact, kThankYou, kFailed, nullptr},
};

// Checks that the row at index k describes the kind whose numeric value is k, which is what lets
// failure_row index the table instead of searching it. Being constexpr, it runs in the
// static_assert below and costs nothing at run time.
constexpr bool rows_in_kind_order() {
  // The bound is the number of rows, not of kinds, so the loop cannot read past the table even
  // when the two differ. A table that merely lacks its last rows would therefore pass here; the
  // separate count check catches that case.
  for (size_t k = 0; k < std::size(kRows); ++k) {
    // For example, XorOperator has the value 1 and its row is at index 1. If its row were swapped
    // with that of ExpOperator, index 1 would hold ExpOperator, whose value is 2, and the result
    // would be false.
    if (kRows[k].kind != static_cast<FailureKind>(k)) return false;
  }
  return true;
}
// Also guards the access in failure_row, which compares against kFailureKindCount rather than the
// table size: with fewer rows than kinds, an index below that count could still lie past the end.
static_assert(std::size(kRows) == kFailureKindCount, "one row per failure kind");
// Together with the count check this proves that each kind from 0 to kFailureKindCount - 1 has
// exactly one row, at its own index. Inserting, removing or reordering an enumerator means doing
// the same to the rows.
static_assert(rows_in_kind_order(), "the rows follow the order of FailureKind");

}  // namespace

// Returns a reference into the static table, so it stays valid for the whole run and the caller
// has nothing to free. It gives a row for whatever value is passed in and has no error result to
// handle.
const FailureRow& failure_row(FailureKind k) {
  // The unsigned type makes one upper bound enough: a negative value would become a very large
  // index and fail the comparison below.
  const auto at = static_cast<size_t>(k);
  // A value outside the enumeration, for instance from a cast integer, falls back to the last row,
  // which is Generic. Generic must therefore stay the last kind: one added after it would silently
  // become the fallback, and the compile-time checks would still pass as long as its row was added
  // too.
  return kRows[at < kFailureKindCount ? at : kFailureKindCount - 1];
}

}  // namespace velor
