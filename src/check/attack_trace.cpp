/*
 * Turns ground terms into readable protocol notation and lays out a finished run as lines of text.
 * MessageText works out once, from the initial automaton, which constants are step counters, and
 * write consults that set when it prints a fresh value's arguments. Writing walks the term with a
 * stack of pending pieces instead of recursion, so a deep term costs heap, not call stack.
 * format_trace only joins strings already held in the events.
 */
#include "check/attack_trace.h"

namespace velor::check {

namespace {

bool is(const TimbukFile& f, int32_t symbol, const char* name) {
  return f.symbols[static_cast<size_t>(symbol)] == name;
}

// Type wrappers of the translation: printed as their argument.
bool wrapper(const TimbukFile& f, const PlainTerm& t) {
  // The arity test comes first: a symbol with one of these names but another number of arguments
  // is not unwrapped, and callers rely on args[0] existing when this returns true.
  if (t.args.size() != 1) return false;
  for (const char* w : {"agt", "nonce", "msg", "text", "nat", "sk", "func", "iknows"}) {
    if (is(f, t.symbol, w)) return true;
  }
  return false;
}

}  // namespace

MessageText::MessageText(const TimbukFile& f, const ValueNames& names) : f_(f), names_(names) {
  // The constants below nat(...) in the initial automaton are step
  // counters; inside a fresh value's session they say nothing to a reader.
  const auto nat = f.symbol_index.find("nat");
  if (nat == f.symbol_index.end()) return;
  std::unordered_set<int32_t> counter_states;
  // Two passes, since a constant's transition may come before the nat transition that marks its
  // state. With nat(q3) -> q4 and zero -> q3, the first pass collects q3 and the second hides
  // zero.
  for (const FlatTransition& t : f.transitions) {
    if (t.symbol == nat->second && t.args.size() == 1) counter_states.insert(t.args[0]);
  }
  for (const FlatTransition& t : f.transitions) {
    if (t.args.empty() && counter_states.count(t.target) > 0) hidden_.insert(t.symbol);
  }
}

std::string MessageText::operator()(const PlainTerm& t) const {
  std::string out;
  write(t, out);
  return out;
}

// The text is written with an explicit stack of what remains to be written,
// the next piece on top: a message, a message as a list (pairs flattened),
// a message as a key (parenthesised when it is compound) or a literal.
void MessageText::write(const PlainTerm& t, std::string& out) const {
  enum class As { Message, List, Key, Text };
  struct Piece {
    As as;
    const PlainTerm* t;
    const char* text;
  };
  std::vector<Piece> todo{{As::Message, &t, nullptr}};
  // Pushed in the reverse of the order they are written in.
  std::vector<Piece> group;
  auto push_group = [&] {
    for (size_t k = group.size(); k-- > 0;) todo.push_back(group[k]);
    group.clear();
  };
  auto unwrapped = [&](const PlainTerm* p) {
    while (wrapper(f_, *p)) p = &p->args[0];
    return p;
  };
  while (!todo.empty()) {
    // Copied, not referenced: the pushes below may reallocate the stack.
    const Piece piece = todo.back();
    todo.pop_back();
    if (piece.as == As::Text) {
      out += piece.text;
      continue;
    }
    const PlainTerm& m = *piece.t;
    switch (piece.as) {
      case As::Text:
        break;
      case As::Key: {
        const PlainTerm* k = unwrapped(&m);
        // Only pairs and encryptions get parentheses: the key apply(f, a) reads f(a), whereas a
        // pair used as key reads (a, b).
        const bool plain = k->args.empty() || (!is(f_, k->symbol, "pair") && !is(f_, k->symbol, "crypt") &&
                                               !is(f_, k->symbol, "scrypt"));
        if (!plain) group.push_back({As::Text, nullptr, "("});
        group.push_back({As::Message, k, nullptr});
        if (!plain) group.push_back({As::Text, nullptr, ")"});
        push_group();
        continue;
      }
      case As::List: {
        const PlainTerm* p = unwrapped(&m);
        // Must stay the same test as the one that sends a pair from Message to List; if they
        // disagreed, a term could bounce between the two forever.
        if (!is(f_, p->symbol, "pair") || p->args.size() != 2) {
          todo.push_back({As::Message, p, nullptr});
          continue;
        }
        const PlainTerm* left = unwrapped(&p->args[0]);
        // Only the left side can need parentheses, because the right side continues the list:
        // pair(a, pair(b, c)) gives a, b, c, and pair(pair(a, b), c) gives (a, b), c.
        const bool nested = is(f_, left->symbol, "pair") && left->args.size() == 2;
        if (nested) group.push_back({As::Text, nullptr, "("});
        group.push_back({As::List, left, nullptr});
        if (nested) group.push_back({As::Text, nullptr, ")"});
        group.push_back({As::Text, nullptr, ", "});
        group.push_back({As::List, &p->args[1], nullptr});
        push_group();
        continue;
      }
      case As::Message:
        break;
    }
    if (wrapper(f_, m)) {
      todo.push_back({As::Message, &m.args[0], nullptr});
      continue;
    }
    const std::string& name = f_.symbols[static_cast<size_t>(m.symbol)];
    // The key is the first argument and the body the second, so crypt(k, pair(a, b)) prints {a,
    // b}_k.
    if (m.args.size() == 2 && (name == "crypt" || name == "scrypt")) {
      const bool sym = name == "scrypt";
      group.push_back({As::Text, nullptr, sym ? "{|" : "{"});
      group.push_back({As::List, &m.args[1], nullptr});
      group.push_back({As::Text, nullptr, sym ? "|}_" : "}_"});
      group.push_back({As::Key, &m.args[0], nullptr});
      push_group();
      continue;
    }
    if (m.args.size() == 2 && name == "pair") {
      todo.push_back({As::List, &m, nullptr});
      continue;
    }
    if (m.args.size() == 2 && name == "apply") {
      group.push_back({As::Key, &m.args[0], nullptr});
      group.push_back({As::Text, nullptr, "("});
      group.push_back({As::List, &m.args[1], nullptr});
      group.push_back({As::Text, nullptr, ")"});
      push_group();
      continue;
    }
    const std::string shown = value_symbol_text(names_, name);
    out += shown;
    if (m.args.empty()) continue;
    const bool fresh = shown != name || names_.fresh.count(name) > 0;
    group.push_back({As::Text, nullptr, "("});
    bool first = true;
    for (const PlainTerm& a : m.args) {
      // Only constants directly under a fresh value are dropped; the same counter elsewhere is
      // printed. The comma depends on first, not on the position, so a skipped leading argument
      // leaves no stray comma.
      if (fresh && a.args.empty() && hidden_.count(a.symbol) > 0) continue;
      if (!first) group.push_back({As::Text, nullptr, ","});
      first = false;
      group.push_back({As::Message, &a, nullptr});
    }
    group.push_back({As::Text, nullptr, ")"});
    push_group();
  }
}

std::vector<std::string> format_trace(const AttackResult& r) {
  std::vector<std::string> out;
  size_t n = 0;
  for (const TraceEvent& e : r.trace) {
    std::string tail;
    if (!e.rule.empty()) tail = "    " + e.rule + (e.where.empty() ? "" : ", " + e.where);
    if (e.deduction) {
      out.push_back("     i knows " + e.message + (e.from.empty() ? "" : " from " + e.from) + tail);
    } else {
      // Only messages advance the number, so deductions between two messages leave no gap in the
      // count.
      out.push_back(std::to_string(++n) + ". " + e.from + " -> " + e.to + " : " + e.message + tail);
    }
  }
  return out;
}

}  // namespace velor::check
