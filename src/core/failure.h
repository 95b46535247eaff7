// Failures of a run. Stages throw them; the driver alone maps them to the
// report texts and exit statuses.
#ifndef VELOR_CORE_FAILURE_H_
#define VELOR_CORE_FAILURE_H_

#include <stdexcept>
#include <string>

namespace velor {

// The named failures a specification can cause, and the generic kind that
// carries an internal or system failure text.
enum class FailureKind {
  // Parsertypes
  ConditionsinIF,
  Xor_operator,
  Exp_operator,
  SetHandling,
  NestingTooDeep,
  // The types sections take more memory than a run may (see
  // frontend/parser.h).
  DeclarationsTooLarge,
  // Translator
  NoRuleUnifiable,
  SomethingIsWrong,
  NoAbstractionDefined,
  NoSecretToCheck,
  SomeRulesAreNotExecutable,
  TooManyInstances,
  // FileChecking
  MessageVariablesInSecret,
  IllFormedOutput,
  // Initialautomongeneration
  NoVariableShouldBeHere,
  NotaTransition,
  // ApproximationFunction
  ConstantNotProtected,
  AbstractionNotProtected,
  // Sim
  VerificationNotPossible1,
  VerificationNotPossible2,
  VerificationNotPossible3,
  SessionLoops,
  SimulationLimit,
  MatchingLimit,
  SessionTooLarge,
  // Utilities
  SpecificationTooLarge,
  // Output: the completion-tool text would be longer than a run may print.
  OutputTooLarge,
  // The translation ran past the time bound of the program that runs it
  // in process (velor-check's --timeout); velor itself sets no such bound.
  TranslationTimeout,
  // Main: what a run needs from the system
  TranslationStackRefused,
  OutputNotWritten,
  OutOfMemory,
  // Everything else: a syntax error, a file that cannot be opened, an
  // internal inconsistency ("Error function ..."), a protection failure.
  Generic,
};

// "Component.Name" of a failure kind, for messages and debugging.
const char* failure_name(FailureKind k);

class Failure : public std::runtime_error {
 public:
  explicit Failure(FailureKind kind, std::string text = {})
      : std::runtime_error(text), kind_(kind), text_(std::move(text)) {}
  FailureKind kind() const { return kind_; }
  // The carried text (empty for most named failures).
  const std::string& text() const { return text_; }

 private:
  FailureKind kind_;
  std::string text_;
};

// A generic failure with its text ("Error function get_first: empty list").
inline Failure failure(std::string text) {
  return Failure(FailureKind::Generic, std::move(text));
}

// The syntax error of the grammar: a token no form accepts at its place.
// Reported like any generic failure; the position serves diagnostics.
class SyntaxError : public Failure {
 public:
  SyntaxError(int line, int column, std::string token, std::string expected)
      : Failure(FailureKind::Generic, "syntax error"),
        line_(line),
        column_(column),
        token_(std::move(token)),
        expected_(std::move(expected)) {}
  int line() const { return line_; }
  int column() const { return column_; }
  const std::string& token() const { return token_; }
  const std::string& expected() const { return expected_; }

 private:
  int line_, column_;
  std::string token_, expected_;
};

// The completion-tool text a run would print breaks one of the checks of
// its well-formedness (see output/well_formedness.h). Reported with its own
// comment; the fields tell velor-explain what failed and where.
class IllFormedOutputFailure : public Failure {
 public:
  struct Detail {
    std::string check;      // "W1" ... "W6"
    std::string problem;    // one line, e.g. "h is applied to 2 arguments but declared h:1"
    std::string name;       // the symbol, variable or state at fault
    std::string section;    // "Ops", "Vars", "TRS", "Final States", "Prior",
                            // "Transitions", "Approximation", "PropertiesDeclaration"
    size_t item = 0;        // 1-based item of the section; 0 for a header line
    std::string item_text;  // that item as printed
  };
  explicit IllFormedOutputFailure(Detail d)
      : Failure(FailureKind::IllFormedOutput, {}), detail_(std::move(d)) {}
  const Detail& detail() const { return detail_; }

 private:
  Detail detail_;
};

// An immediate rejection by the parser: `message` goes to standard output
// (with one line feed added) and the process ends with status 255, without
// status files.
class ParserRejection : public std::runtime_error {
 public:
  explicit ParserRejection(std::string message)
      : std::runtime_error(message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A status file that cannot be written.
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(std::string path, std::string reason)
      : std::runtime_error(path + ": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_, reason_;
};

}  // namespace velor

#endif  // VELOR_CORE_FAILURE_H_
