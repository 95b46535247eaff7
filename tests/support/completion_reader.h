// A reader of the completion-tool input for the tests, written apart from
// the product's own check: it parses the whole text by the grammar of the
// file (line ends are blanks to it), builds the sections, and then verifies
// W1 to W6 on what it built. It answers with every fault it finds, each
// named by its check, so that a test can ask whether a text passes and, when
// it does not, whether the product's reason is among the reader's.
//
//   file          = ops vars trs automaton approximation [ properties ]
//   ops           = "Ops" { NAME ":" NUMBER }
//   vars          = "Vars" { NAME }
//   trs           = "TRS" NAME { term "->" term }
//   term          = NAME [ "(" [ term { "," term } ] ")" ]
//   automaton     = "Automaton" NAME "States" { sdecl } "Final" "States" { NAME }
//                   "Prior" { transition } "Transitions" { transition }
//   sdecl         = NAME [ "[" NUMBER "--" NUMBER "]" ]
//   transition    = NAME [ "(" [ NAME { "," NAME } ] ")" ] "->" NAME
//   approximation = "Approximation" NAME "States" { sdecl } "Rules" { normrule }
//   normrule      = "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]"
//   properties    = "PropertiesDeclaration" { "[" NUMBER ":" "[" { term } "]" "]" }
#ifndef VELOR_TESTS_SUPPORT_COMPLETION_READER_H_
#define VELOR_TESTS_SUPPORT_COMPLETION_READER_H_

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velor::testing {

// Splits the whole text into tokens, parses them section by section with one forward cursor, and
// then checks the resulting lists against each other. The constructor does all the work: lex fills
// toks_, parse moves at_ over them and fills the public lists, and verify reads those lists and
// adds to faults_. Parsing stops at its first syntax fault and verify is then skipped, so a
// failing text has either one syntax fault or one or more W faults. A parsing helper that returns
// false has already recorded the reason, so its caller only has to return.
class CompletionReader {
 public:
  // One node of a term in prefix order: its name, whether it is written with
  // parentheses, and its number of arguments.
  struct Node {
    std::string name;
    bool applied = false;
    size_t args = 0;
  };
  using Term = std::vector<Node>;
  struct Transition {
    std::string head;
    std::vector<std::string> from;  // the argument states
    bool flat = true;               // every argument a bare name
    std::string to;
  };
  struct NormRule {
    Term lhs;
    std::string target;
    std::vector<std::pair<Term, std::string>> body;
  };

  // Parses and checks `text`.
  explicit CompletionReader(std::string_view text) {
    // The tokens copy their characters, so the text behind the view is not needed after
    // construction.
    lex(text);
    parse();
    if (faults_.empty()) verify();
  }

  bool passes() const { return faults_.empty(); }
  // "W1: ..." lines, in the order found.
  const std::vector<std::string>& faults() const { return faults_; }
  // The colon is part of the compared prefix, so asking for "W1" would not match a fault named
  // "W10". Parse errors are found under the name "syntax".
  bool has_fault(const std::string& check) const {
    for (const std::string& f : faults_) {
      if (f.rfind(check + ":", 0) == 0) return true;
    }
    return false;
  }

  // What was parsed.
  std::vector<std::pair<std::string, long>> ops;
  std::vector<std::string> vars;
  std::vector<std::pair<Term, Term>> rules;
  std::vector<std::string> final_states;
  std::vector<Transition> prior, transitions;
  std::vector<NormRule> approximation;
  std::vector<Term> properties;

 private:
  struct Tok {
    std::string text;  // a name, or the punctuation
    bool name = false;
    int line = 0;
  };
  struct Range {
    std::string prefix;
    long low, high;
  };

  std::vector<Tok> toks_;
  size_t at_ = 0;
  std::vector<std::string> faults_;
  // Single state names; the ranges below hold the declarations with bounds. The two automata are
  // kept apart because states of the approximation are accepted in approximation rules only, and
  // transitions and final states may use only those of the first.
  std::set<std::string> states_, approx_states_;
  std::vector<Range> ranges_, approx_ranges_;

  void fault(const std::string& check, const std::string& what) {
    faults_.push_back(check + ": " + what);
  }

  // Cannot fail: a character that fits no other token becomes a token of its own, and the parser
  // faults it where the grammar does not expect it. Numbers come out as names, because digits are
  // name characters, so arities and range bounds are tested with digits() later.
  void lex(std::string_view s) {
    int line = 1;
    for (size_t i = 0; i < s.size();) {
      const char c = s[i];
      if (c == '\n') ++line;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) {
          ++j;
        }
        toks_.push_back({std::string(s.substr(i, j - i)), true, line});
        i = j;
      } else if (c == '-' && i + 1 < s.size() && (s[i + 1] == '>' || s[i + 1] == '-')) {
        // Two characters are taken together, so q[0--12] gives q, [, 0, --, 12 and ]. A single
        // dash falls to the case below.
        toks_.push_back({std::string(s.substr(i, 2)), false, line});
        i += 2;
      } else {
        toks_.push_back({std::string(1, c), false, line});
        ++i;
      }
    }
  }

  const Tok* peek(size_t ahead = 0) const {
    return at_ + ahead < toks_.size() ? &toks_[at_ + ahead] : nullptr;
  }
  // False past the last token. The section loops run until they see a keyword, so on a text that
  // breaks off they enter their body once more and end through the fault recorded there.
  bool is(const char* text, size_t ahead = 0) const {
    const Tok* t = peek(ahead);
    return t && t->text == text;
  }
  bool is_name(size_t ahead = 0) const {
    const Tok* t = peek(ahead);
    return t && t->name;
  }
  // The cursor moves only on a match; after a mismatch it still points at the offending token.
  bool take(const char* text) {
    if (!is(text)) {
      const Tok* t = peek();
      fault("syntax", std::string("expected ") + text + " at line " +
                          (t ? std::to_string(t->line) + ", got " + t->text : "end"));
      return false;
    }
    ++at_;
    return true;
  }
  bool name(std::string* out) {
    if (!is_name()) {
      const Tok* t = peek();
      fault("syntax", "expected a name, got " + (t ? t->text : std::string("the end")));
      return false;
    }
    *out = toks_[at_++].text;
    return true;
  }
  static bool digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  // A term, by an explicit stack of open applications.
  bool term(Term* out) {
    std::vector<size_t> open;  // indexes of the applied nodes still open
    // Each pass reads one name, and the inner loop then closes whatever that name completes.
    // f(a,g(b)) is stored as f, a, g, b, with 2 arguments for f, 1 for g and 0 for a and b.
    for (;;) {
      Node n;
      if (!name(&n.name)) return false;
      out->push_back(n);
      if (is("(")) {
        ++at_;
        out->back().applied = true;
        if (!is(")")) {
          // An index stays valid when the vector grows with the arguments; a pointer to the node
          // might not.
          open.push_back(out->size() - 1);
          continue;
        }
        // f() is complete at once: it is marked applied, has 0 arguments and never enters the
        // stack.
        ++at_;
      }
      // A subterm has just ended, so it counts as an argument of the innermost open application. A
      // comma leads on to the next argument; a closing parenthesis ends that application, which
      // then counts for its own parent in the next pass.
      for (;;) {
        if (open.empty()) return true;
        ++(*out)[open.back()].args;
        if (is(",")) {
          ++at_;
          break;
        }
        if (!take(")")) return false;
        open.pop_back();
      }
    }
  }

  // Stops in front of `until` without consuming it, as transitions_until does, so the caller has
  // to step over the keyword.
  bool sdecls(std::set<std::string>& names, std::vector<Range>& ranges, const char* until) {
    while (!is(until)) {
      std::string n;
      if (!name(&n)) return false;
      if (!is("[")) {
        names.insert(n);
        continue;
      }
      ++at_;
      std::string low, high;
      if (!name(&low) || !take("--") || !name(&high) || !take("]")) return false;
      if (!digits(low) || !digits(high)) {
        fault("syntax", "a state range of " + n + " is not numeric");
        return false;
      }
      ranges.push_back({n, std::stol(low), std::stol(high)});
    }
    return true;
  }

  bool transitions_until(std::vector<Transition>& out, const char* until) {
    while (!is(until)) {
      Transition t;
      if (!name(&t.head)) return false;
      if (is("(")) {
        ++at_;
        while (!is(")")) {
          Term arg;
          if (!term(&arg)) return false;
          // Arguments are read as full terms so that f(g(a)) parses and is reported by verify as
          // W5, not as a syntax fault. Only the outer name g is stored, which keeps the size of
          // `from` equal to the number of arguments.
          if (arg.size() != 1 || arg[0].applied) t.flat = false;
          t.from.push_back(arg[0].name);
          if (is(",")) ++at_;
          else if (!is(")")) return take(")");
        }
        ++at_;
      }
      if (!take("->") || !name(&t.to)) return false;
      out.push_back(std::move(t));
    }
    return true;
  }

  void parse() {
    std::string skip;
    if (!take("Ops")) return;
    while (!is("Vars")) {
      std::string n, a;
      if (!name(&n) || !take(":") || !name(&a)) return;
      if (!digits(a)) return fault("syntax", "the arity of " + n + " is not a number");
      ops.push_back({n, std::stol(a)});
    }
    ++at_;
    while (!is("TRS")) {
      std::string n;
      if (!name(&n)) return;
      vars.push_back(n);
    }
    ++at_;
    if (!name(&skip)) return;
    // Three tokens are needed to see the end of the rules, since an operator may itself be called
    // Automaton. In a rule that name is followed by a parenthesis or an arrow, never by another
    // name.
    while (!(is("Automaton") && is_name(1) && is("States", 2))) {
      Term l, r;
      if (!term(&l) || !take("->") || !term(&r)) return;
      rules.push_back({std::move(l), std::move(r)});
    }
    at_ += 3;
    if (!sdecls(states_, ranges_, "Final") || !take("Final") || !take("States")) return;
    while (!is("Prior")) {
      std::string q;
      if (!name(&q)) return;
      final_states.push_back(q);
    }
    ++at_;
    if (!transitions_until(prior, "Transitions")) return;
    ++at_;
    if (!transitions_until(transitions, "Approximation")) return;
    ++at_;
    if (!name(&skip) || !take("States") || !sdecls(approx_states_, approx_ranges_, "Rules")) {
      return;
    }
    ++at_;
    while (peek() && !is("PropertiesDeclaration")) {
      NormRule r;
      if (!take("[") || !term(&r.lhs) || !take("->") || !name(&r.target) || !take("]") ||
          !take("->") || !take("[")) {
        return;
      }
      while (!is("]")) {
        Term t;
        std::string x;
        if (!term(&t) || !take("->") || !name(&x)) return;
        r.body.push_back({std::move(t), x});
      }
      ++at_;
      approximation.push_back(std::move(r));
    }
    // The properties section is optional, so the text may end after the approximation rules.
    if (!peek()) return;
    ++at_;
    while (peek()) {
      std::string n;
      if (!take("[") || !name(&n) || !take(":") || !take("[")) return;
      while (!is("]")) {
        Term t;
        if (!term(&t)) return;
        properties.push_back(std::move(t));
      }
      ++at_;
      if (!take("]")) return;
    }
  }

  static bool declared(const std::string& q, const std::set<std::string>& names,
                       const std::vector<Range>& ranges) {
    if (names.count(q)) return true;
    for (const Range& r : ranges) {
      if (q.size() > r.prefix.size() && q.compare(0, r.prefix.size(), r.prefix) == 0) {
        const std::string n = q.substr(r.prefix.size());
        // With the range q[0--12], q7 is declared, while q07, q13 and plain q are not. The length
        // test comes before stol and keeps the number within nine digits, which fit any long.
        if (digits(n) && (n.size() == 1 || n[0] != '0') && n.size() < 10 &&
            std::stol(n) >= r.low && std::stol(n) <= r.high) {
          return true;
        }
      }
    }
    return false;
  }

  void verify() {
    // A set for each name keeps both arities of a double declaration: f:1 f:2 gives one W1, and
    // uses of f with one or two arguments add no W2.
    std::map<std::string, std::set<long>> arities;
    for (const auto& [n, a] : ops) {
      if (digits(n)) fault("W6", n + " on the Ops line is a number");
      std::set<long>& declared_as = arities[n];
      if (!declared_as.empty()) fault("W1", n + " is declared twice");
      declared_as.insert(a);
    }
    const std::set<std::string> var_set(vars.begin(), vars.end());
    for (const std::string& v : vars) {
      if (arities.count(v)) fault("W3", v + " is both a variable and an operator");
    }
    auto symbol = [&](const std::string& n, long args, const std::string& where) {
      auto it = arities.find(n);
      if (it == arities.end() || !it->second.count(args)) {
        fault("W2", n + " with " + std::to_string(args) + " arguments in " + where);
      }
    };
    // A bare name may be a variable, or in an approximation rule a state declared there; otherwise
    // it must be an operator of arity 0. With parentheses there is no such choice, so x() is
    // looked up as an operator even if x is a variable.
    auto check_term = [&](const Term& t, const std::string& where, bool approx) {
      for (const Node& n : t) {
        if (n.applied) {
          symbol(n.name, static_cast<long>(n.args), where);
        } else if (var_set.count(n.name)) {
        } else if (approx && declared(n.name, approx_states_, approx_ranges_)) {
        } else {
          symbol(n.name, 0, where);
        }
      }
    };
    auto variables = [&](const Term& t) {
      std::set<std::string> out;
      for (const Node& n : t) {
        if (!n.applied && var_set.count(n.name)) out.insert(n.name);
      }
      return out;
    };
    for (size_t i = 0; i < rules.size(); ++i) {
      const std::string where = "rule " + std::to_string(i + 1);
      check_term(rules[i].first, where, false);
      check_term(rules[i].second, where, false);
      const std::set<std::string> left = variables(rules[i].first);
      // The names come as a set, so a variable repeated on the right is reported once for the
      // rule.
      for (const std::string& v : variables(rules[i].second)) {
        if (!left.count(v)) fault("W4", v + " occurs only on the right of " + where);
      }
    }
    for (const std::string& q : final_states) {
      if (!declared(q, states_, ranges_)) fault("W5", "final state " + q);
    }
    for (const auto* section : {&prior, &transitions}) {
      for (const Transition& t : *section) {
        // The head is looked up as an operator only, so q1 -> q2 gives W2 unless q1 is also an
        // operator of arity 0.
        symbol(t.head, static_cast<long>(t.from.size()), "transition of " + t.head);
        if (!t.flat) fault("W5", "a transition of " + t.head + " is not flat");
        for (const std::string& q : t.from) {
          if (!declared(q, states_, ranges_)) fault("W5", "state " + q);
        }
        if (!declared(t.to, states_, ranges_)) fault("W5", "state " + t.to);
      }
    }
    for (const NormRule& r : approximation) {
      check_term(r.lhs, "an approximation rule", true);
      // Wrapping the target in a bare node lets check_term judge it like any other name: a
      // variable, an approximation state or a constant.
      check_term({Node{r.target}}, "an approximation rule", true);
      for (const auto& [t, x] : r.body) {
        check_term(t, "an approximation rule", true);
        check_term({Node{x}}, "an approximation rule", true);
      }
    }
    // States are not accepted in properties, so a state name there gives W2 unless it is also a
    // variable or a constant.
    for (const Term& t : properties) check_term(t, "the properties", false);
  }
};

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_COMPLETION_READER_H_
