#include "core/failure.h"

namespace velor {

const char* failure_name(FailureKind k) {
  switch (k) {
    case FailureKind::ConditionsinIF: return "Parsertypes.ConditionsinIF";
    case FailureKind::Xor_operator: return "Parsertypes.Xor_operator";
    case FailureKind::Exp_operator: return "Parsertypes.Exp_operator";
    case FailureKind::SetHandling: return "Parsertypes.SetHandling";
    case FailureKind::NestingTooDeep: return "Parsertypes.NestingTooDeep";
    case FailureKind::DeclarationsTooLarge: return "Parsertypes.DeclarationsTooLarge";
    case FailureKind::NoRuleUnifiable: return "Translator.NoRuleUnifiable";
    case FailureKind::SomethingIsWrong: return "Translator.SomethingIsWrong";
    case FailureKind::NoAbstractionDefined: return "Translator.NoAbstractionDefined";
    case FailureKind::NoSecretToCheck: return "Translator.NoSecretToCheck";
    case FailureKind::SomeRulesAreNotExecutable:
      return "Translator.SomeRulesAreNotExecutable";
    case FailureKind::TooManyInstances: return "Translator.TooManyInstances";
    case FailureKind::MessageVariablesInSecret:
      return "FileChecking.MessageVariablesInSecret";
    case FailureKind::IllFormedOutput: return "FileChecking.IllFormedOutput";
    case FailureKind::NoVariableShouldBeHere:
      return "Initialautomongeneration.NoVariableShouldBeHere";
    case FailureKind::NotaTransition: return "Initialautomongeneration.NotaTransition";
    case FailureKind::ConstantNotProtected:
      return "ApproximationFunction.ConstantNotProtected";
    case FailureKind::AbstractionNotProtected:
      return "ApproximationFunction.AbstractionNotProtected";
    case FailureKind::VerificationNotPossible1: return "Sim.VerificationNotPossible1";
    case FailureKind::VerificationNotPossible2: return "Sim.VerificationNotPossible2";
    case FailureKind::VerificationNotPossible3: return "Sim.VerificationNotPossible3";
    case FailureKind::SessionLoops: return "Sim.SessionLoops";
    case FailureKind::SimulationLimit: return "Sim.SimulationLimit";
    case FailureKind::TranslationStackRefused: return "Main.TranslationStackRefused";
    case FailureKind::OutputNotWritten: return "Main.OutputNotWritten";
    case FailureKind::MatchingLimit: return "Sim.MatchingLimit";
    case FailureKind::SessionTooLarge: return "Sim.SessionTooLarge";
    case FailureKind::SpecificationTooLarge: return "Utilities.SpecificationTooLarge";
    case FailureKind::OutputTooLarge: return "Output.OutputTooLarge";
    case FailureKind::TranslationTimeout: return "Main.TranslationTimeout";
    case FailureKind::OutOfMemory: return "Main.OutOfMemory";
    case FailureKind::Generic: return "Failure";
  }
  return "Failure";
}

}  // namespace velor
