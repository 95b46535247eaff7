#include "driver/report.h"

#include <cstdio>
#include <ctime>

#include "driver/large_stack.h"
#include "driver/run_sequence.h"

#ifndef VELOR_CONTACT
#define VELOR_CONTACT "maintainer@velor.invalid"
#endif

namespace velor {

namespace {

const std::string kContact = VELOR_CONTACT;

const std::string kNonLeftLinear =
    "For technical reasons about non-left-linearity in term rewriting with "
    "tree automaton,\n   this protocol cannot be checked. \n   Sorry.";

}  // namespace

std::string failure_comment(FailureKind kind, const std::string& text) {
  switch (kind) {
    case FailureKind::ConditionsinIF:
      return "Sorry, there are conditions and VELOR does not support conditions";
    case FailureKind::Xor_operator:
      return "Sorry, currently VELOR does not support XOR operator";
    case FailureKind::Exp_operator:
      return "Sorry, currently VELOR does not support Exp operator";
    case FailureKind::SetHandling:
      return "Sorry, VELOR does not support set up to now";
    case FailureKind::NoRuleUnifiable:
    case FailureKind::VerificationNotPossible1:
    case FailureKind::VerificationNotPossible3:
      return kNonLeftLinear;
    case FailureKind::SomethingIsWrong:
      return "Technical problem in implementation.\n   Please contact: " +
             kContact + ".\n Thank you.";
    case FailureKind::NoAbstractionDefined:
      return "Technical problem about abstractions in implementation.\n"
             "   Please contact: " + kContact + ".\n Thank you.";
    case FailureKind::MessageVariablesInSecret:
      return "For technical reasons linked together with non-left-linearity in "
             "term rewriting with tree automaton,\n   this protocol cannot be "
             "checked. Sometime, this problem can be solved by using compound "
             "types instead of type 'message'.\n   Sorry.";
    case FailureKind::NoVariableShouldBeHere:
      return text +
             "There are variables in the initial state. The current version "
             "does not support it yet. Sorry\n";
    case FailureKind::ConstantNotProtected:
      return "Technical problem about constants protection in implementation.\n"
             "   Please contact: " + kContact + ".\n   Thank you.";
    case FailureKind::AbstractionNotProtected:
      return "Technical problem about constants protection in the "
             "approximation function.\n   Please contact: " + kContact +
             ".\n   Thank you.";
    case FailureKind::NoSecretToCheck:
      return "There is no secrecy property to check. \n";
    case FailureKind::SomeRulesAreNotExecutable:
      return "Some rules may be not fired so VELOR does not do the "
             "verification. \n";
    case FailureKind::VerificationNotPossible2:
      return "Apparently, the IF specification is not executable. VELOR does "
             "not do the verification. \n   Try to remove all the macros of  "
             "your KOLVA specification. Sorry.";
    case FailureKind::NestingTooDeep:
      return "Sorry, the terms of this specification are nested too deeply "
             "for VELOR. \n";
    case FailureKind::SimulationLimit:
      return "The simulation of the honest session exceeds the limit of the "
             "simulator, so VELOR does not do the verification. \n";
    case FailureKind::TooManyInstances:
      return "The abstractions of this specification need more than 1000000 "
             "instances of their agents, so VELOR does not do the "
             "verification. \n";
    case FailureKind::IllFormedOutput:
      return "The completion-tool input for this specification would not be "
             "well formed, so VELOR does not do the verification. \n";
    case FailureKind::TranslationStackRefused:
      return "The system refused the " + std::to_string(kTranslationStackBytes >> 20) +
             " MiB stack the translation runs on, so VELOR does not do the "
             "verification. \n";
    case FailureKind::OutputNotWritten:
      return "The completion-tool input could not be written on standard output, so "
             "VELOR does not do the verification. \n";
    case FailureKind::MatchingLimit:
      return "The simulation of the honest session needs more matching than "
             "the simulator allows, so VELOR does not do the verification. \n";
    case FailureKind::SessionTooLarge:
      return "The honest session builds states and messages too large for the "
             "translation, so VELOR does not do the verification. \n";
    case FailureKind::SpecificationTooLarge:
      return "The specification is larger than 256 MiB, so VELOR does not "
             "read it. \n";
    case FailureKind::DeclarationsTooLarge:
      return "The types section of this specification declares more names than "
             "VELOR can hold in 2 GiB, so VELOR does not do the verification. \n";
    case FailureKind::OutputTooLarge:
      return "The completion-tool input for this specification would be larger than " +
             (text.empty() ? byte_size_text(kMaxOutputBytes) : text) +
             ", so VELOR does not do the verification. \n";
    case FailureKind::TranslationTimeout:
      return "The translation of this specification takes longer than the time "
             "allowed, so VELOR does not do the verification. \n";
    case FailureKind::OutOfMemory:
      return "The translation of this specification needs more memory than "
             "the system gives, so VELOR does not do the verification. \n";
    case FailureKind::NotaTransition:
    case FailureKind::SessionLoops:
    case FailureKind::Generic:
      break;
  }
  return "This bug is not known yet.\n   Please contact: " + kContact +
         ".\n   Thank you.";
}

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string inconclusive_report(const std::string& file,
                                const std::string& comment,
                                const std::string& seconds) {
  return "SUMMARY\n   INCONCLUSIVE\n\nDETAILS\n   NOT_SUPPORTED\n\nPROTOCOL\n   " +
         escape_controls(file) + "\n\nGOAL\n   SECRECY\n\nBACKEND\n   VELOR\n\nCOMMENTS\n   " +
         comment + "\n\nSTATISTICS\n   Translation: " + seconds +
         " seconds\n";
}

double processor_time() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string format_seconds(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", seconds);
  return buf;
}

}  // namespace velor
