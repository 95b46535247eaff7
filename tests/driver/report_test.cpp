// velor's report texts, kind by kind: the COMMENT of the inconclusive report
// is part of velor's output and must not change by a byte.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "driver/report.h"

namespace velor {
namespace {

// Holds one row per failure kind, in the order of the enumeration, and compares both the name and
// the comment with literals. Some kinds share a wording on purpose of the table: NoRuleUnifiable
// and RuleNotInstantiable have one text, and TableEntryNotTransition, SessionLoops and Generic
// have another. Limits such as 256 MiB or 1000000 instances are spelled out here, so a change to
// one of them in the report text has to be made in its row too.
TEST(Report, CommentOfEveryFailureKind) {
  // Rows that ask the user to get in touch are put together with this build-time value, so they
  // hold for whatever contact the build sets.
  const std::string contact = VELOR_CONTACT;
  // The comment is a std::string because some rows are joined with the contact at run time, while
  // the names are plain literals.
  const struct {
    FailureKind kind;
    const char* name;
    std::string comment;
  } cases[] = {
      {FailureKind::ConditionsOnBothSides, "Parsertypes.ConditionsinIF",
       "Sorry, there are conditions and VELOR does not support conditions"},
      {FailureKind::XorOperator, "Parsertypes.Xor_operator",
       "Sorry, currently VELOR does not support XOR operator"},
      {FailureKind::ExpOperator, "Parsertypes.Exp_operator",
       "Sorry, currently VELOR does not support Exp operator"},
      {FailureKind::SetHandling, "Parsertypes.SetHandling",
       "Sorry, VELOR does not support set up to now"},
      {FailureKind::NestingTooDeep, "Parsertypes.NestingTooDeep",
       "Sorry, the terms of this specification are nested too deeply for VELOR. \n"},
      {FailureKind::DeclarationsTooLarge, "Parsertypes.DeclarationsTooLarge",
       "The types section of this specification declares more names than VELOR can hold in 2 "
       "GiB, so VELOR does not do the verification. \n"},
      {FailureKind::NoRuleUnifiable, "Translator.NoRuleUnifiable",
       "For technical reasons about non-left-linearity in term rewriting with tree "
       "automaton,\n   this protocol cannot be checked. \n   Sorry."},
      {FailureKind::SomethingIsWrong, "Translator.SomethingIsWrong",
       "Technical problem in implementation.\n   Please contact: " + contact + ".\n Thank you."},
      {FailureKind::NoAbstractionDefined, "Translator.NoAbstractionDefined",
       "Technical problem about abstractions in implementation.\n   Please contact: " +
           contact + ".\n Thank you."},
      {FailureKind::NoSecretToCheck, "Translator.NoSecretToCheck",
       "There is no secrecy property to check. \n"},
      {FailureKind::SomeRulesAreNotExecutable, "Translator.SomeRulesAreNotExecutable",
       "Some rules may be not fired so VELOR does not do the verification. \n"},
      {FailureKind::TooManyInstances, "Translator.TooManyInstances",
       "The abstractions of this specification need more than 1000000 instances of their "
       "agents, so VELOR does not do the verification. \n"},
      {FailureKind::IllFormedOutput, "FileChecking.IllFormedOutput",
       "The completion-tool input for this specification would not be well formed, so VELOR "
       "does not do the verification. \n"},
      {FailureKind::NoVariableShouldBeHere, "Initialautomongeneration.NoVariableShouldBeHere",
       "There are variables in the initial state. The current version does not support it yet. "
       "Sorry\n"},
      {FailureKind::TableEntryNotTransition, "Initialautomongeneration.NotaTransition",
       "This bug is not known yet.\n   Please contact: " + contact + ".\n   Thank you."},
      {FailureKind::ConstantNotProtected, "ApproximationFunction.ConstantNotProtected",
       "Technical problem about constants protection in implementation.\n   Please contact: " +
           contact + ".\n   Thank you."},
      {FailureKind::AbstractionNotProtected, "ApproximationFunction.AbstractionNotProtected",
       "Technical problem about constants protection in the approximation function.\n   Please "
       "contact: " + contact + ".\n   Thank you."},
      {FailureKind::RuleNotInstantiable, "Sim.VerificationNotPossible1",
       "For technical reasons about non-left-linearity in term rewriting with tree "
       "automaton,\n   this protocol cannot be checked. \n   Sorry."},
      {FailureKind::SessionStuck, "Sim.VerificationNotPossible2",
       "Apparently, the IF specification is not executable. VELOR does not do the verification. "
       "\n   Try to remove all the macros of  your KOLVA specification. Sorry."},
      {FailureKind::SessionLoops, "Sim.SessionLoops",
       "This bug is not known yet.\n   Please contact: " + contact + ".\n   Thank you."},
      {FailureKind::SimulationLimit, "Sim.SimulationLimit",
       "The simulation of the honest session exceeds the limit of the simulator, so VELOR does "
       "not do the verification. \n"},
      {FailureKind::MatchingLimit, "Sim.MatchingLimit",
       "The simulation of the honest session needs more matching than the simulator allows, so "
       "VELOR does not do the verification. \n"},
      {FailureKind::SessionTooLarge, "Sim.SessionTooLarge",
       "The honest session builds states and messages too large for the translation, so VELOR "
       "does not do the verification. \n"},
      {FailureKind::SpecificationTooLarge, "Utilities.SpecificationTooLarge",
       "The specification is larger than 256 MiB, so VELOR does not read it. \n"},
      {FailureKind::OutputTooLarge, "Output.OutputTooLarge",
       "The completion-tool input for this specification would be larger than 8 GiB, so VELOR "
       "does not do the verification. \n"},
      {FailureKind::TranslationTimeout, "Main.TranslationTimeout",
       "The translation of this specification takes longer than the time allowed, so VELOR does "
       "not do the verification. \n"},
      {FailureKind::TranslationStackRefused, "Main.TranslationStackRefused",
       "The system refused the 512 MiB stack the translation runs on, so VELOR does not do the "
       "verification. \n"},
      {FailureKind::OutputNotWritten, "Main.OutputNotWritten",
       "The completion-tool input could not be written on standard output, so VELOR does not do "
       "the verification. \n"},
      {FailureKind::OutOfMemory, "Main.OutOfMemory",
       "The translation of this specification needs more memory than the system gives, so VELOR "
       "does not do the verification. \n"},
      {FailureKind::Generic, "Failure",
       "This bug is not known yet.\n   Please contact: " + contact + ".\n   Thank you."},
  };
  // Demands a row for each kind, so a kind added to the enumeration fails here until the table has
  // its row. It is an ASSERT because the loop below turns row indexes into kinds, which makes
  // sense only when the two counts agree.
  ASSERT_EQ(std::size(cases), kFailureKindCount);
  for (size_t k = 0; k < std::size(cases); ++k) {
    // Names the row in a failure message, as the index alone would say little.
    SCOPED_TRACE(cases[k].name);
    // Ties row k to the kind with value k. Together with the count above this means that no kind
    // is left out or listed twice, and that a new kind's row must go at the same position as in
    // the enumeration.
    EXPECT_EQ(cases[k].kind, static_cast<FailureKind>(k));
    // Wrapping the expected name in a std::string makes this a comparison of characters, not of
    // two pointers.
    EXPECT_EQ(failure_name(cases[k].kind), std::string(cases[k].name));
    // The empty text shows each comment in its plain form: the one on variables starts at "There
    // are", and the one on output size falls back to "8 GiB".
    EXPECT_EQ(failure_comment(cases[k].kind, ""), cases[k].comment);
  }
}

// Two kinds show the text the failure carries; every other comment is the
// same whatever the failure carries.
TEST(Report, OnlyTwoKindsShowTheCarriedText) {
  // The text is put in front as it stands, with no blank or line break after it: "X_R,Y_R" runs
  // straight into "There".
  EXPECT_EQ(failure_comment(FailureKind::NoVariableShouldBeHere, "X_R,Y_R"),
            "X_R,Y_RThere are variables in the initial state. The current version does not "
            "support it yet. Sorry\n");
  // Here the text replaces the size inside the sentence: "3 MiB" stands where an empty text gives
  // "8 GiB". A run that sets its own output bound can thus report that bound.
  EXPECT_EQ(failure_comment(FailureKind::OutputTooLarge, "3 MiB"),
            "The completion-tool input for this specification would be larger than 3 MiB, so "
            "VELOR does not do the verification. \n");
  // Goes through the kinds by number, so a new one is included without a change here and has to
  // ignore the carried text unless it is added to the exception below.
  for (size_t k = 0; k < kFailureKindCount; ++k) {
    const auto kind = static_cast<FailureKind>(k);
    // These two are left out because their comments differ by design between a given and an empty
    // text; the checks above cover them.
    if (kind == FailureKind::NoVariableShouldBeHere || kind == FailureKind::OutputTooLarge) {
      continue;
    }
    SCOPED_TRACE(failure_name(kind));
    // Compares two calls and no literal, since the wording with an empty text is already fixed by
    // the table in the test before. Equality here extends that wording to a failure that carries a
    // text.
    EXPECT_EQ(failure_comment(kind, "carried text"), failure_comment(kind, ""));
  }
}

}  // namespace
}  // namespace velor
