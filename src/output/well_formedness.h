// The well-formedness check of the completion-tool input: reads the text the
// run would print, section by section, and refuses it when the completion
// tool could not read it. The checks:
//   W1  no name is declared twice on the Ops line, whatever the arities;
//   W2  every symbol applied in the TRS, Prior, Transitions, Approximation and
//       PropertiesDeclaration sections is declared on the Ops line with
//       exactly the number of arguments it is applied to; a bare name is a
//       variable of the Vars line, in approximation rules also a state of the
//       approximation's States line, and otherwise a constant declared with
//       arity 0 (this check also refuses an item that does not read as terms);
//   W3  no name is declared both on the Ops line and on the Vars line;
//   W4  every variable among the leaves of a rewrite rule's right-hand side
//       occurs among the leaves of its left-hand side;
//   W5  every Prior and Transitions item is a flat transition f(q1,...,qn)->q
//       or c->q over states declared on the automaton's States line, and the
//       final states are declared there too;
//   W6  no name on the Ops line is made of digits only.
//
// The text is read by its header lines, in the order the writer prints them
// (Ops, Vars, TRS, Automaton, States, Final States, Prior, Transitions,
// Approximation, States, Rules, PropertiesDeclaration: the sections of
// completion_format/sections.h), with the format's tokenizer. Every other non-blank
// line is one item of the section it is in; blanks inside terms do not
// matter, and f() is f applied to no argument. Items are checked in text
// order, and within an item from left to right, an application when its ")"
// is read; the first fault found is the one reported.
//
// The check is fed the text in pieces of any size and costs time linear in
// the text; only the line being read, the last two transitions passed, the
// declarations and tables of fixed size about the names met last are held
// (and, when check_well_formedness is given the whole text, views of its
// Prior items, so that their repetition at the end of the Transitions
// section is compared rather than read again).
#ifndef VELOR_OUTPUT_WELL_FORMEDNESS_H_
#define VELOR_OUTPUT_WELL_FORMEDNESS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace velor {

class WellFormednessCheck {
 public:
  WellFormednessCheck();
  ~WellFormednessCheck();
  WellFormednessCheck(const WellFormednessCheck&) = delete;
  WellFormednessCheck& operator=(const WellFormednessCheck&) = delete;

  // Reads the next piece of the text. Never throws for a fault of the text:
  // the first fault is kept, and the rest of the text is then skipped.
  void feed(std::string_view chunk);

  // Ends the text. Throws IllFormedOutputFailure with the first fault found.
  // Its detail: the check ("W1".."W6"); a one-line problem; the symbol,
  // variable or state at fault; the section ("Ops", "Vars", "TRS",
  // "Automaton", "States", "Final States", "Prior", "Transitions", "Approximation",
  // "PropertiesDeclaration"); the 1-based item of that section, or 0 for a
  // header line (the Ops, Vars, States and Final States lines are header
  // lines); and that item's line as printed.
  void finish();

  // The first fault found so far, if any.
  const std::optional<IllFormedOutputFailure::Detail>& fault() const;

 private:
  friend void check_well_formedness(std::string_view text);
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

// An output stream whose bytes are fed to a check, for a text that is
// rendered in pieces rather than held.
class WellFormednessStream : public std::ostream {
 public:
  explicit WellFormednessStream(WellFormednessCheck& check) : std::ostream(&buf_), buf_(check) {}

 private:
  class Buf : public std::streambuf {
   public:
    explicit Buf(WellFormednessCheck& check) : check_(check) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      check_.feed(std::string_view(s, static_cast<size_t>(n)));
      return n;
    }
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char ch = traits_type::to_char_type(c);
        check_.feed(std::string_view(&ch, 1));
      }
      return traits_type::not_eof(c);
    }

   private:
    WellFormednessCheck& check_;
  };
  Buf buf_;
};

// Checks a whole text: feed(text), then finish().
void check_well_formedness(std::string_view text);

}  // namespace velor

#endif  // VELOR_OUTPUT_WELL_FORMEDNESS_H_
