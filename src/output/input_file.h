// The completion-tool input file: operators, variables, the rewriting
// system, the initial automaton, the approximation function and the secrecy
// properties, in one text.
#ifndef VELOR_OUTPUT_INPUT_FILE_H_
#define VELOR_OUTPUT_INPUT_FILE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "automata/approximation.h"
#include "core/model.h"
#include "core/term.h"

namespace velor {

// constructInputTimbuk. The text is, in order:
//   "\n\nOps " DECLS " " SIGNATURE " inv:1\n\n"
//   "Vars " NAMES " z\n\n"
//   "TRS TermrewritingSystem\n\n" RULES            (left " -> " right, "\n\n")
//   "\n\nAutomaton etatInitial \n\nStates " STATES "\n\nFinal States qnet qstate\n\n"
//   "Prior\n\n" PRIOR "\n\n"  "Transitions\n\n" TRANSITIONS "\n\n"  "\n\n"
//   "Approximation symbolic\n\nStates qapprox[0--60] qnet qstate qagta qagti"
//     "\n\nRules\n\n" APPROXIMATION "\n\n"
//   "\n" "\n\n" "\nPropertiesDeclaration\n" PROPERTIES "\n"
// A secret rule (n, secrets) prints as [n:[ITEM ITEM ]] with its secrets
// numbered from n; each item is also declared as an operator, in DECLS
// (" NAME:ARITY " for each, in item order).
struct InputFileParts {
  std::span<const FinalRule> rules = {};
  std::span<const ApproximationRule> approximation_rules = {};
  std::span<const std::pair<std::string, int>> signature = {};
  std::span<const std::string> variable_names = {};
  std::span<const Term> states = {};
  std::span<const Term> prior = {};
  std::span<const Term> transitions = {};
  std::span<const SecretRule> secret_rules = {};
};

// Where the text goes: into a string, or onto a stream in pieces of about a
// megabyte, so that a text of any size is written with little memory. A
// string may be given a capacity: a text that would take it past it is not
// written at all (construct_input_timbuk then returns false).
class TextSink {
 public:
  explicit TextSink(std::string* text, size_t capacity = SIZE_MAX)
      : text_(text), capacity_(capacity) {}
  explicit TextSink(std::ostream* stream) : stream_(stream) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { flush(); }

  // The text is appended here; piece_done() is called after each piece.
  std::string& text() { return stream_ ? buffer_ : *text_; }
  void piece_done() {
    if (stream_ && buffer_.size() >= kPiece) flush();
    if (poll_ && ++pieces_ % kPiecesPerPoll == 0 && *poll_) (*poll_)();
  }
  // Calls `*poll` (when set) every few thousand pieces; it may throw, which
  // ends the writing. Default: none.
  void set_poll(const std::function<void()>* poll) { poll_ = poll; }
  void flush();
  // For a string: makes room for `bytes` more of text and returns true, or
  // returns false when they would take it past its capacity.
  bool make_room(size_t bytes) {
    if (stream_) return true;
    wanted_ = text_->size() + bytes;
    if (bytes > capacity_ - std::min(capacity_, text_->size())) return false;
    text_->reserve(text_->size() + bytes);
    return true;
  }
  // For a string: the size the text asked of make_room last (0 before).
  size_t wanted() const { return wanted_; }
  // Whether the whole text goes into the string (not onto a stream).
  bool holds_whole_text() const { return stream_ == nullptr; }
  // The number of pieces written out so far.
  size_t flushes() const { return flushes_; }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  static constexpr size_t kPiecesPerPoll = 4096;
  const std::function<void()>* poll_ = nullptr;
  size_t pieces_ = 0;
  std::string* text_ = nullptr;
  size_t capacity_ = SIZE_MAX;
  std::ostream* stream_ = nullptr;
  std::string buffer_;
  size_t flushes_ = 0;
  size_t wanted_ = 0;
};

// Writes the text of `parts` into `sink` and returns true; returns false,
// having written nothing, when the text would not fit the capacity of the
// sink's string. The text depends on `terms` and `parts` only: the same
// parts give the same text each time.
bool construct_input_timbuk(const TermStore& terms, const InputFileParts& parts, TextSink& sink);

}  // namespace velor

#endif  // VELOR_OUTPUT_INPUT_FILE_H_
