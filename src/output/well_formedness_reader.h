// The reading state of the well-formedness check (well_formedness.h) and
// the readers of its sections, one file each: the declarations' header lines
// (well_formedness_declarations.cpp), the terms (well_formedness_terms.cpp),
// the rewrite rules, the transitions, the approximation rules and the
// properties; well_formedness.cpp reads the text line by line and hands each
// line to its section's reader.
#ifndef VELOR_OUTPUT_WELL_FORMEDNESS_READER_H_
#define VELOR_OUTPUT_WELL_FORMEDNESS_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion_format/names.h"
#include "completion_format/sections.h"
#include "completion_format/tokenizer.h"
#include "core/failure.h"
#include "output/name_kinds.h"
#include "output/name_table.h"
#include "output/state_declarations.h"
#include "output/well_formedness.h"

namespace velor {

// The files of the check name the format's parts by this short name.
namespace cf = completion_format;

namespace wf {

using cf::Section;
using cf::TokenKind;

// How the bare names of a term are read.
enum class Leaves {
  Plain,     // a variable, or a constant declared with arity 0
  Left,      // the same, and its variables are collected (a rule's left side)
  Right,     // the same, and its variables must have been collected (W4)
  Approx,    // also a state of the approximation's States line
};

}  // namespace wf

struct WellFormednessCheck::Reader {
  using HashedNames = wf::HashedNames;
  using NameTable = wf::NameTable;
  using StateDecls = wf::StateDecls;
  using NameKinds = wf::NameKinds;
  using Leaves = wf::Leaves;
  using Section = wf::Section;
  using TokenKind = wf::TokenKind;

  // Declarations read so far.
  NameKinds kinds;
  struct SeenState {
    uint64_t w0 = 0;  // the name's bytes, zero-padded
    size_t size = 0;
    uint64_t generation = 0;  // 0: empty
    bool declared = false;
  };
  // Starts small and grows, as the table of NameKinds does.
  static constexpr int kSeenFirstBits = 6;
  static constexpr int kSeenBits = 11;  // at most
  int seen_bits = kSeenFirstBits;
  size_t seen_misses = 0;
  std::vector<SeenState> seen_states = std::vector<SeenState>(size_t{1} << kSeenFirstBits);
  uint64_t seen_generation = 1;
  NameTable ops;
  NameTable vars;
  StateDecls automaton_states, approx_states;

  // Where the reading is.
  // Until the Ops line, lines are read as in the Ops section: none is an
  // item.
  Section section = Section::Ops;
  std::string_view section_name = "Ops";
  size_t next_header = 0;
  size_t item = 0;
  std::string_view line;  // the line being read
  std::string pending;    // the start of a line that a later piece ends

  // Scratch of one item.
  struct Frame {
    std::string_view name;
    long args;
  };
  std::vector<Frame> frames;
  std::vector<std::string_view> left_vars;  // sorted once the left side is read
  std::vector<std::pair<long, long>> open_arities;  // declared, and read so far

  std::optional<IllFormedOutputFailure::Detail> fault;

  // When the whole text is given at once, the Prior items, which the writer
  // repeats at the end of the Transitions section: a Transitions item equal
  // to the next of them was checked already, under the same declarations.
  // The items lie in the text one per line, from the first to the last, with
  // only blank lines between them: the bytes from the next one not yet met
  // again to the end of the last are all that is kept of them.
  bool whole_text = false;
  const char* next_prior = nullptr;
  const char* prior_end = nullptr;

  void prior_item(std::string_view l) {
    if (!whole_text) return;
    if (!next_prior) next_prior = l.data();
    prior_end = l.data() + l.size();
  }
  // Whether l is the next Prior item, which it then passes.
  bool repeats_prior_item(std::string_view l) {
    while (next_prior < prior_end) {
      // Most often the next line is the next item.
      if (!cf::is_blank(*next_prior) && *next_prior != '\n') {
        const size_t left = static_cast<size_t>(prior_end - next_prior);
        if (l.size() > left || std::memcmp(next_prior, l.data(), l.size()) != 0 ||
            (l.size() < left && next_prior[l.size()] != '\n')) {
          return false;
        }
        next_prior += l.size() + 1;
        return true;
      }
      const char* end = static_cast<const char*>(
          std::memchr(next_prior, '\n', static_cast<size_t>(prior_end - next_prior)));
      if (!end) end = prior_end;
      const std::string_view candidate(next_prior, static_cast<size_t>(end - next_prior));
      if (!blank(candidate)) {
        if (candidate != l) return false;
        next_prior = end + 1;
        return true;
      }
      next_prior = end + 1;
    }
    return false;
  }
  static bool blank(std::string_view l) {
    for (char c : l) {
      if (!cf::is_blank(c)) return false;
    }
    return true;
  }

  // The last line, when it was a transition that passed by transition_passes
  // (empty otherwise).
  std::string_view last_passed;

  bool fail(const char* check, std::string problem, std::string_view name);

  // A token the section's grammar does not allow at its place.
  bool unreadable(const cf::Tokenizer& lx, const char* expected);

  // W2 for a symbol applied to `args` arguments.
  bool symbol(std::string_view name, long args);

  // W2 (and W4 on a rule's sides) for a bare name.
  bool leaf(std::string_view name, Leaves mode);

  // term = NAME [ "(" [ term { "," term } ] ")" ], read without recursion.
  bool term(cf::Tokenizer& lx, Leaves mode);

  bool expect(cf::Tokenizer& lx, TokenKind t, const char* what);

  bool end_of_line(cf::Tokenizer& lx) {
    return lx.kind() == TokenKind::End || unreadable(lx, "the end of the line");
  }

  // A TRS item: term "->" term.
  void rule(cf::Tokenizer& lx);

  // A state of a transition: a bare name declared on the automaton's States
  // line (W5).
  bool state(cf::Tokenizer& lx);

  // Whether `q` is declared on the automaton's States line; the answers for
  // the short names met last are kept until the next header line.
  bool automaton_state(std::string_view q) {
    if (automaton_states.counted(q)) return true;
    if (q.size() > 8) return automaton_states.has(q);
    const uint64_t w0 = HashedNames::word(q.data(), q.size());
    const uint64_t h = (w0 ^ q.size()) * 0x9E3779B97F4A7C15ull;
    SeenState* seen = &seen_states[h >> (64 - seen_bits)];
    if (seen->generation == seen_generation && seen->w0 == w0 && seen->size == q.size()) {
      return seen->declared;
    }
    if (++seen_misses > 4 * seen_states.size() && seen_bits < kSeenBits) {
      ++seen_bits;
      seen_misses = 0;
      seen_states.assign(size_t{1} << seen_bits, SeenState{});
      seen = &seen_states[h >> (64 - seen_bits)];
    }
    *seen = SeenState{w0, q.size(), seen_generation, automaton_states.has(q)};
    return seen->declared;
  }

  // The last two transitions that passed by transition_passes, since the
  // last line that did not (text empty: none); copies of them when the text
  // comes in pieces. Where the reading of each can resume: the offset just
  // past each "," of its arguments (the first kResumes of them), with the
  // arguments read by then; the arity of its head; and where its target state
  // is. Transitions often differ from one of the two before them only in
  // their last arguments (the writer alternates two kinds of line): the part
  // of a line equal to one of them up to one of its "," reads as that one
  // did, under the same declarations, so the reading starts there.
  struct Resume {
    size_t offset;
    long args;
  };
  static constexpr size_t kResumes = 32;
  struct Passed {
    std::string_view text;
    std::string copy;
    Resume resumes[kResumes] = {};
    size_t resume_count = 0;
    long arity = 0;
    size_t to_offset = 0, to_size = 0;
  };
  Passed passed[2];
  size_t newest = 0;  // the index in passed of the last of them

  void forget_passed() {
    last_passed = {};
    passed[0].text = {};
    passed[1].text = {};
  }

  // The length of the common prefix of a and b, compared a word at a time.
  static size_t common_prefix(std::string_view a, std::string_view b);

  // True when `l` is a transition that passes every check: the common case,
  // read in one pass over the bytes. Any other line (a fault, a blank line, a
  // header) is left to the reading by tokens, which names the fault.
  // REQUIRES: the byte after `l` is readable and is "\n" or "\0".
  bool transition_passes(std::string_view l);

  NameKinds::Kind kind_of(std::string_view name) {
    // No name is both a variable and a symbol (the Vars line would have been
    // refused), and the approximation's states matter only for a bare name
    // that is neither a variable nor a constant.
    return kinds.get(name, [this](std::string_view n) {
      NameKinds::Kind k;
      k.var = vars.contains(n);
      if (k.var) return k;
      if (const long* arity = ops.find(n)) k.arity = *arity;
      k.approx_state = k.arity != 0 && section == Section::Rules && approx_states.has(n);
      return k;
    });
  }

  // True when `l` is a TRS item (rules = false) or an approximation rule
  // (rules = true) that passes every check: the common case, read in one
  // pass over the bytes. Any other line is left to the reading by tokens,
  // which decides and names the fault.
  // REQUIRES: the byte after `l` is readable and is "\n" or "\0".
  bool term_line_passes(std::string_view l, bool rules);

  // A Prior or Transitions item: NAME [ "(" [ state { "," state } ] ")" ]
  // "->" state. Its head is always a symbol.
  void transition(cf::Tokenizer& lx);

  // An approximation rule: "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]".
  void approximation_rule(cf::Tokenizer& lx);

  // The NAME a normalisation target is: a bare name of an approximation rule.
  bool term_name(cf::Tokenizer& lx);

  // A PropertiesDeclaration item: "[" NUMBER ":" "[" { term } "]" "]".
  void property(cf::Tokenizer& lx);

  // The Ops line: { NAME ":" NUMBER } (W6, W1).
  void ops_line(cf::Tokenizer& lx);

  // The Vars line: { NAME } (W3).
  void vars_line(cf::Tokenizer& lx);

  // A States line: { NAME | NAME "[" NUMBER "--" NUMBER "]" }.
  void states_line(cf::Tokenizer& lx, StateDecls& decls);

  // The Final States line: { NAME }, each a state of the automaton (W5).
  void final_line(cf::Tokenizer& lx);

  // True when the line is the header line the text must show next.
  bool is_next_header(const cf::Tokenizer& first) const;

  void header_line(cf::Tokenizer& lx);

  void read_line(std::string_view l);

  void end_of_text();
};

}  // namespace velor

#endif  // VELOR_OUTPUT_WELL_FORMEDNESS_READER_H_
