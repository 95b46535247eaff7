// Failures of a run. Stages throw them; the texts of each kind are its row
// of the failure table, from which the driver words the report (it alone
// decides the exit status) and velor-explain its account.
#ifndef VELOR_CORE_FAILURE_H_
#define VELOR_CORE_FAILURE_H_

#include <cstddef>
#include <stdexcept>
#include <string>

namespace velor {

// The named failures a specification can cause, and the generic kind that
// carries an internal or system failure text. Each has one row of texts in
// the failure table (failure_row below).
enum class FailureKind {
  // Refused while parsing: conditions on both sides of a step, the xor and
  // exp operators, sets, terms or types nested too deeply (also a generated
  // term deeper than the term store allows), and types sections that take
  // more memory than a run may (see frontend/parser.h).
  ConditionsOnBothSides,
  XorOperator,
  ExpOperator,
  SetHandling,
  NestingTooDeep,
  DeclarationsTooLarge,
  // The translation of the rules
  NoRuleUnifiable,
  SomethingIsWrong,
  NoAbstractionDefined,
  NoSecretToCheck,
  SomeRulesAreNotExecutable,
  TooManyInstances,
  // The completion-tool text breaks a check of its well-formedness.
  IllFormedOutput,
  // The initial automaton: a variable in the initial state, an entry of the
  // prior or transition table that holds no transition.
  NoVariableShouldBeHere,
  TableEntryNotTransition,
  // The approximation function
  ConstantNotProtected,
  AbstractionNotProtected,
  // The simulation of the honest session: a runnable rule that leaves a
  // variable unbound, a step where no rule can fire before the session has
  // ended, a step that comes back to where the session was, and the limits.
  RuleNotInstantiable,
  SessionStuck,
  SessionLoops,
  SimulationLimit,
  MatchingLimit,
  SessionTooLarge,
  // Reading the specification
  SpecificationTooLarge,
  // Output: the completion-tool text would be longer than a run may print.
  OutputTooLarge,
  // The translation ran past the time bound of the program that runs it
  // in process (velor-check's --timeout); velor itself sets no such bound.
  TranslationTimeout,
  // What a run needs from the system
  TranslationStackRefused,
  OutputNotWritten,
  OutOfMemory,
  // Everything else: a syntax error, a file that cannot be opened, an
  // internal inconsistency ("Error function ..."), a protection failure.
  Generic,
};

inline constexpr size_t kFailureKindCount = static_cast<size_t>(FailureKind::Generic) + 1;

// What velor's report puts between the two fixed parts of its comment.
enum class ReportInsert {
  None,
  Contact,      // the maintainer's address
  CarriedText,  // the failure's own text
  StackSize,    // the MiB of the stack the translation runs on
  OutputBound,  // the failure's text, or else the output bound as a size
};

// The texts of one failure kind. Every layer that words a failure takes its
// texts from here; a layer that needs behaviour per kind keeps one table of
// its own, indexed by kind and checked complete when it is compiled.
struct FailureRow {
  FailureKind kind;
  // "Component.Name", as the accounts and velor-check's lines show it.
  const char* name;
  // The COMMENT of velor's inconclusive report: report_before, the inserted
  // part, report_after.
  const char* report_before;
  ReportInsert insert;
  const char* report_after;
  // velor-explain's account of the failure in one line: the headline of its
  // explanation or, for a refused construct, why it is refused. Null where
  // the account words it with the bounds of the run.
  const char* account;
  // velor-explain's "what to do"; null where the account words it from what
  // the specification holds (or has nothing to advise).
  const char* remedy;
};

// The row of `k`.
const FailureRow& failure_row(FailureKind k);

// "Component.Name" of a failure kind, for messages and debugging.
inline const char* failure_name(FailureKind k) { return failure_row(k).name; }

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
