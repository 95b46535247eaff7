#include "output/well_formedness.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velor {

namespace {

// Hashing of names by their text, so that the tables are searched with views
// into the line being read.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};
using NameMap = std::unordered_map<std::string, long, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a digit text, saturated far above any arity or state number.
long number_of(std::string_view s) {
  long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > (1L << 40)) return 1L << 40;
  }
  return v;
}

// The states of a States line: names, and ranges such as q[0--60] that
// declare q0 ... q60.
struct StateDecls {
  struct Range {
    std::string prefix;
    long low, high;
  };
  NameSet names;
  std::vector<Range> ranges;

  bool has(std::string_view q) const {
    if (names.find(q) != names.end()) return true;
    for (const Range& r : ranges) {
      if (q.size() <= r.prefix.size() || q.substr(0, r.prefix.size()) != r.prefix) continue;
      std::string_view digits = q.substr(r.prefix.size());
      if (!all_digits(digits) || (digits.size() > 1 && digits[0] == '0')) continue;
      const long n = number_of(digits);
      if (n >= r.low && n <= r.high) return true;
    }
    return false;
  }
};

// Tokens of the completion-tool input: names ([A-Za-z0-9_]+) and the
// punctuation ( ) , : [ ] -> --, separated by spaces and tabs.
enum class Tok { Name, LParen, RParen, Comma, Colon, LBracket, RBracket, Arrow, DashDash, End, Bad };

struct NameChars {
  bool is[256] = {};
  constexpr NameChars() {
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = true;
    is[static_cast<unsigned char>('_')] = true;
  }
};
constexpr NameChars kNameChars;

class Lexer {
 public:
  explicit Lexer(std::string_view line) : s_(line) { next(); }

  Tok tok() const { return tok_; }
  // The text of the current token (the byte itself for Bad).
  std::string_view text() const { return text_; }

  void next() {
    const size_t n = s_.size();
    while (p_ < n && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r')) ++p_;
    if (p_ >= n) {
      tok_ = Tok::End;
      text_ = {};
      return;
    }
    const size_t start = p_;
    const unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (kNameChars.is[c]) {
      while (p_ < n && kNameChars.is[static_cast<unsigned char>(s_[p_])]) ++p_;
      tok_ = Tok::Name;
      text_ = s_.substr(start, p_ - start);
      return;
    }
    ++p_;
    switch (c) {
      case '(': tok_ = Tok::LParen; break;
      case ')': tok_ = Tok::RParen; break;
      case ',': tok_ = Tok::Comma; break;
      case ':': tok_ = Tok::Colon; break;
      case '[': tok_ = Tok::LBracket; break;
      case ']': tok_ = Tok::RBracket; break;
      case '-':
        if (p_ < n && (s_[p_] == '>' || s_[p_] == '-')) {
          tok_ = s_[p_] == '>' ? Tok::Arrow : Tok::DashDash;
          ++p_;
        } else {
          tok_ = Tok::Bad;
        }
        break;
      default: tok_ = Tok::Bad; break;
    }
    text_ = s_.substr(start, p_ - start);
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
  Tok tok_ = Tok::End;
  std::string_view text_;
};

// The sections of the text, in the order of their header lines.
enum class Section {
  Start, Ops, Vars, Trs, Automaton, States, Final, Prior, Transitions,
  Approximation, ApproxStates, Rules, Properties,
};

struct Header {
  Section section;
  std::string_view word, second;  // the line's first word (and second, if any)
  const char* name;               // the section as a fault names it
};

constexpr Header kHeaders[] = {
    {Section::Ops, "Ops", {}, "Ops"},
    {Section::Vars, "Vars", {}, "Vars"},
    {Section::Trs, "TRS", {}, "TRS"},
    {Section::Automaton, "Automaton", {}, "Automaton"},
    {Section::States, "States", {}, "States"},
    {Section::Final, "Final", "States", "Final States"},
    {Section::Prior, "Prior", {}, "Prior"},
    {Section::Transitions, "Transitions", {}, "Transitions"},
    {Section::Approximation, "Approximation", {}, "Approximation"},
    {Section::ApproxStates, "States", {}, "Approximation"},
    {Section::Rules, "Rules", {}, "Approximation"},
    {Section::Properties, "PropertiesDeclaration", {}, "PropertiesDeclaration"},
};
constexpr size_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];

// How the bare names of a term are read.
enum class Leaves {
  Plain,     // a variable, or a constant declared with arity 0
  Left,      // the same, and its variables are collected (a rule's left side)
  Right,     // the same, and its variables must have been collected (W4)
  Approx,    // also a state of the approximation's States line
};

std::string arity_text(long n) {
  return n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

}  // namespace

struct WellFormednessCheck::Reader {
  // Declarations read so far.
  NameMap ops;
  NameSet vars;
  StateDecls automaton_states, approx_states;

  // Where the reading is.
  Section section = Section::Start;
  const char* section_name = "Ops";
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
  std::unordered_set<std::string_view> left_vars;

  std::optional<IllFormedOutputFailure::Detail> fault;

  bool fail(const char* check, std::string problem, std::string_view name) {
    if (!fault) {
      IllFormedOutputFailure::Detail d;
      d.check = check;
      d.problem = std::move(problem);
      d.name = std::string(name);
      d.section = section_name;
      d.item = item;
      d.item_text = std::string(line);
      fault = std::move(d);
    }
    return false;
  }

  // A token the section's grammar does not allow at its place.
  bool unreadable(const Lexer& lx, const char* expected) {
    std::string got = lx.tok() == Tok::End ? "the end of the line"
                                           : "\"" + std::string(lx.text()) + "\"";
    return fail("W2", std::string("the line does not read: ") + expected + " expected, " + got +
                          " found",
                lx.text());
  }

  // W2 for a symbol applied to `args` arguments.
  bool symbol(std::string_view name, long args) {
    auto it = ops.find(name);
    if (it == ops.end()) {
      return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                            " but is not declared on the Ops line",
                  name);
    }
    if (it->second != args) {
      return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                            " but declared " + std::string(name) + ":" +
                            std::to_string(it->second),
                  name);
    }
    return true;
  }

  // W2 (and W4 on a rule's sides) for a bare name.
  bool leaf(std::string_view name, Leaves mode) {
    if (vars.find(name) != vars.end()) {
      if (mode == Leaves::Left) left_vars.insert(name);
      if (mode == Leaves::Right && left_vars.find(name) == left_vars.end()) {
        return fail("W4", "the variable " + std::string(name) +
                              " of the right-hand side does not occur in the left-hand side",
                    name);
      }
      return true;
    }
    if (mode == Leaves::Approx && approx_states.has(name)) return true;
    auto it = ops.find(name);
    if (it == ops.end()) {
      return fail("W2", std::string(name) +
                            " is neither a variable of the Vars line nor declared on the Ops line",
                  name);
    }
    if (it->second != 0) {
      return fail("W2", std::string(name) + " is used without arguments but declared " +
                            std::string(name) + ":" + std::to_string(it->second),
                  name);
    }
    return true;
  }

  // term = NAME [ "(" [ term { "," term } ] ")" ], read without recursion.
  bool term(Lexer& lx, Leaves mode) {
    frames.clear();
    for (;;) {
      if (lx.tok() != Tok::Name) return unreadable(lx, "a name");
      const std::string_view name = lx.text();
      lx.next();
      if (lx.tok() == Tok::LParen) {
        lx.next();
        if (lx.tok() != Tok::RParen) {
          frames.push_back({name, 0});
          continue;
        }
        lx.next();
        if (!symbol(name, 0)) return false;
      } else if (!leaf(name, mode)) {
        return false;
      }
      // A term is complete: it is an argument of the innermost open
      // application, if any.
      for (;;) {
        if (frames.empty()) return true;
        ++frames.back().args;
        if (lx.tok() == Tok::Comma) {
          lx.next();
          break;
        }
        if (lx.tok() != Tok::RParen) return unreadable(lx, "\",\" or \")\"");
        lx.next();
        const Frame done = frames.back();
        frames.pop_back();
        if (!symbol(done.name, done.args)) return false;
      }
    }
  }

  bool expect(Lexer& lx, Tok t, const char* what) {
    if (lx.tok() != t) return unreadable(lx, what);
    lx.next();
    return true;
  }

  bool end_of_line(Lexer& lx) { return lx.tok() == Tok::End || unreadable(lx, "the end of the line"); }

  // A TRS item: term "->" term.
  void rule(Lexer& lx) {
    left_vars.clear();
    if (!term(lx, Leaves::Left) || !expect(lx, Tok::Arrow, "\"->\"") ||
        !term(lx, Leaves::Right)) {
      return;
    }
    end_of_line(lx);
  }

  // A state of a transition: a bare name declared on the automaton's States
  // line (W5).
  bool state(Lexer& lx) {
    if (lx.tok() != Tok::Name) return unreadable(lx, "a state");
    const std::string_view q = lx.text();
    lx.next();
    if (lx.tok() == Tok::LParen) {
      return fail("W5", "the transition is not flat: " + std::string(q) +
                            "(...) stands where a state must",
                  q);
    }
    if (!automaton_states.has(q)) {
      return fail("W5", std::string(q) + " is not declared on the automaton's States line", q);
    }
    return true;
  }

  // A Prior or Transitions item: NAME [ "(" [ state { "," state } ] ")" ]
  // "->" state. Its head is always a symbol.
  void transition(Lexer& lx) {
    if (lx.tok() != Tok::Name) {
      unreadable(lx, "a symbol");
      return;
    }
    const std::string_view head = lx.text();
    lx.next();
    long args = 0;
    if (lx.tok() == Tok::LParen) {
      lx.next();
      if (lx.tok() == Tok::RParen) {
        lx.next();
      } else {
        for (;;) {
          if (!state(lx)) return;
          ++args;
          if (lx.tok() == Tok::Comma) {
            lx.next();
            continue;
          }
          if (!expect(lx, Tok::RParen, "\",\" or \")\"")) return;
          break;
        }
      }
    }
    if (!symbol(head, args) || !expect(lx, Tok::Arrow, "\"->\"") || !state(lx)) return;
    end_of_line(lx);
  }

  // An approximation rule: "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]".
  void approximation_rule(Lexer& lx) {
    if (!expect(lx, Tok::LBracket, "\"[\"") || !term(lx, Leaves::Approx) ||
        !expect(lx, Tok::Arrow, "\"->\"") || !term_name(lx) ||
        !expect(lx, Tok::RBracket, "\"]\"") || !expect(lx, Tok::Arrow, "\"->\"") ||
        !expect(lx, Tok::LBracket, "\"[\"")) {
      return;
    }
    while (lx.tok() != Tok::RBracket) {
      if (!term(lx, Leaves::Approx) || !expect(lx, Tok::Arrow, "\"->\"") || !term_name(lx)) {
        return;
      }
    }
    lx.next();
    end_of_line(lx);
  }

  // The NAME a normalisation target is: a bare name of an approximation rule.
  bool term_name(Lexer& lx) {
    if (lx.tok() != Tok::Name) return unreadable(lx, "a name");
    const std::string_view name = lx.text();
    lx.next();
    return leaf(name, Leaves::Approx);
  }

  // A PropertiesDeclaration item: "[" NUMBER ":" "[" { term } "]" "]".
  void property(Lexer& lx) {
    if (!expect(lx, Tok::LBracket, "\"[\"")) return;
    if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
      unreadable(lx, "a rule number");
      return;
    }
    lx.next();
    if (!expect(lx, Tok::Colon, "\":\"") || !expect(lx, Tok::LBracket, "\"[\"")) return;
    while (lx.tok() != Tok::RBracket) {
      if (!term(lx, Leaves::Plain)) return;
    }
    lx.next();
    if (!expect(lx, Tok::RBracket, "\"]\"")) return;
    end_of_line(lx);
  }

  // The Ops line: { NAME ":" NUMBER } (W6, W1).
  void ops_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a name");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (!expect(lx, Tok::Colon, "\":\"")) return;
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "an arity");
        return;
      }
      const long arity = number_of(lx.text());
      const std::string_view group(name.data(), lx.text().data() + lx.text().size() - name.data());
      lx.next();
      if (all_digits(name)) {
        fail("W6", std::string(name) + " is declared on the Ops line but is made of digits only",
             name);
        return;
      }
      auto [it, added] = ops.try_emplace(std::string(name), arity);
      if (!added) {
        fail("W1", std::string(name) + " is declared twice on the Ops line (" +
                       std::string(name) + ":" + std::to_string(it->second) + " and " +
                       std::string(group) + ")",
             name);
        return;
      }
    }
  }

  // The Vars line: { NAME } (W3).
  void vars_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a name");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (ops.find(name) != ops.end()) {
        fail("W3", std::string(name) + " is declared both on the Ops line and on the Vars line",
             name);
        return;
      }
      vars.emplace(name);
    }
  }

  // A States line: { NAME | NAME "[" NUMBER "--" NUMBER "]" }.
  void states_line(Lexer& lx, StateDecls& decls) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a state");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (lx.tok() != Tok::LBracket) {
        decls.names.emplace(name);
        continue;
      }
      lx.next();
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "a number");
        return;
      }
      const long low = number_of(lx.text());
      lx.next();
      if (!expect(lx, Tok::DashDash, "\"--\"")) return;
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "a number");
        return;
      }
      const long high = number_of(lx.text());
      lx.next();
      if (!expect(lx, Tok::RBracket, "\"]\"")) return;
      decls.ranges.push_back({std::string(name), low, high});
    }
  }

  // The Final States line: { NAME }, each a state of the automaton (W5).
  void final_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a state");
        return;
      }
      const std::string_view q = lx.text();
      lx.next();
      if (!automaton_states.has(q)) {
        fail("W5", "the final state " + std::string(q) +
                       " is not declared on the automaton's States line",
             q);
        return;
      }
    }
  }

  // True when the line is the header line the text must show next.
  bool is_next_header(const Lexer& first) const {
    if (next_header >= kHeaderCount || first.tok() != Tok::Name) return false;
    const Header& h = kHeaders[next_header];
    if (first.text() != h.word || line.find("->") != std::string_view::npos) return false;
    if (h.second.empty()) return true;
    Lexer second = first;
    second.next();
    return second.tok() == Tok::Name && second.text() == h.second;
  }

  void header_line(Lexer& lx) {
    const Header& h = kHeaders[next_header++];
    section = h.section;
    section_name = h.name;
    item = 0;
    lx.next();
    if (!h.second.empty()) lx.next();
    switch (section) {
      case Section::Ops: ops_line(lx); return;
      case Section::Vars: vars_line(lx); return;
      case Section::Trs:
      case Section::Automaton:
      case Section::Approximation:
        if (expect(lx, Tok::Name, "a name")) end_of_line(lx);
        return;
      case Section::States: states_line(lx, automaton_states); return;
      case Section::ApproxStates: states_line(lx, approx_states); return;
      case Section::Final: final_line(lx); return;
      default: end_of_line(lx); return;
    }
  }

  void read_line(std::string_view l) {
    line = l;
    Lexer lx(l);
    if (lx.tok() == Tok::End) return;  // a blank line
    if (is_next_header(lx)) {
      header_line(lx);
      return;
    }
    ++item;
    switch (section) {
      case Section::Trs: rule(lx); return;
      case Section::Prior:
      case Section::Transitions: transition(lx); return;
      case Section::Rules: approximation_rule(lx); return;
      case Section::Properties: property(lx); return;
      default:
        // Between header lines that have no items of their own.
        fail("W2", "a line that no section of the text holds", lx.text());
        return;
    }
  }

  void end_of_text() {
    if (!pending.empty()) {
      read_line(pending);
      pending.clear();
    }
    if (fault) return;
    // Every section is there; the properties may be missing.
    if (next_header + 1 < kHeaderCount) {
      const Header& h = kHeaders[next_header];
      line = {};
      item = 0;
      section_name = h.name;
      fail("W2", "the text ends before its " + std::string(h.word) + " line", h.word);
    }
  }
};

WellFormednessCheck::WellFormednessCheck() : reader_(std::make_unique<Reader>()) {}
WellFormednessCheck::~WellFormednessCheck() = default;

void WellFormednessCheck::feed(std::string_view chunk) {
  Reader& r = *reader_;
  while (!r.fault && !chunk.empty()) {
    const size_t nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      r.pending.append(chunk);
      return;
    }
    if (r.pending.empty()) {
      r.read_line(chunk.substr(0, nl));
    } else {
      r.pending.append(chunk.substr(0, nl));
      r.read_line(r.pending);
      r.pending.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
}

void WellFormednessCheck::finish() {
  Reader& r = *reader_;
  if (!r.fault) r.end_of_text();
  if (r.fault) throw IllFormedOutputFailure(*r.fault);
}

const std::optional<IllFormedOutputFailure::Detail>& WellFormednessCheck::fault() const {
  return reader_->fault;
}

void check_well_formedness(std::string_view text) {
  WellFormednessCheck check;
  check.feed(text);
  check.finish();
}

}  // namespace velor
