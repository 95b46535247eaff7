// How a run ends, as one value: the single place where the exceptions of the
// stages are sorted into a success, a syntax error, a parser rejection or a
// named failure. velor turns the ending into its report and exit status;
// velor-explain builds its account on the same ending.
#ifndef VELOR_DRIVER_RUN_ENDING_H_
#define VELOR_DRIVER_RUN_ENDING_H_

#include <functional>
#include <optional>
#include <string>

#include "core/failure.h"

namespace velor {

struct RunEnding {
  enum class Kind {
    Success,      // the body returned
    SyntaxError,  // the grammar met a token no form accepts (a Generic failure)
    Rejection,    // the parser refused a construct with a message (exit 255)
    Failure,      // a named or generic failure: the inconclusive report
  };
  Kind kind = Kind::Success;

  // SyntaxError and Failure: the failure's kind and carried text. A failure
  // that is no Failure of ours is Generic, or OutOfMemory for a memory
  // shortage; its text is then the exception's message.
  FailureKind failure = FailureKind::Generic;
  std::string text;
  // SyntaxError: where, what was met and what was expected.
  int line = 0, column = 0;
  std::string token, expected;
  // Rejection: the line velor prints.
  std::string rejection;
  // IllFormedOutput: what the check of the output text found.
  std::optional<IllFormedOutputFailure::Detail> ill_formed;
  // Failure: the body threw an exception that is none of the run's own
  // failures and no memory shortage (a fault; the fuzzers look for them).
  bool unexpected_exception = false;

  bool succeeded() const { return kind == Kind::Success; }
};

// Runs `body` and says how it ended. Never throws for a failure of the run.
RunEnding run_to_ending(const std::function<void()>& body);

}  // namespace velor

#endif  // VELOR_DRIVER_RUN_ENDING_H_
