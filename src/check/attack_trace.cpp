#include "check/attack_trace.h"

namespace velor::check {

namespace {

bool is(const TimbukFile& f, int32_t symbol, const char* name) {
  return f.symbols[static_cast<size_t>(symbol)] == name;
}

// Type wrappers of the translation: printed as their argument.
bool wrapper(const TimbukFile& f, const PlainTerm& t) {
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

void MessageText::write_key(const PlainTerm& t, std::string& out) const {
  const PlainTerm* k = &t;
  while (wrapper(f_, *k)) k = &k->args[0];
  const bool plain = k->args.empty() || (!is(f_, k->symbol, "pair") && !is(f_, k->symbol, "crypt") &&
                                         !is(f_, k->symbol, "scrypt"));
  if (!plain) out += "(";
  write(*k, out);
  if (!plain) out += ")";
}

void MessageText::write_list(const PlainTerm& t, std::string& out) const {
  const PlainTerm* p = &t;
  while (wrapper(f_, *p)) p = &p->args[0];
  if (!is(f_, p->symbol, "pair") || p->args.size() != 2) {
    write(*p, out);
    return;
  }
  const PlainTerm* left = &p->args[0];
  while (wrapper(f_, *left)) left = &left->args[0];
  const bool nested = is(f_, left->symbol, "pair") && left->args.size() == 2;
  if (nested) out += "(";
  write_list(*left, out);
  if (nested) out += ")";
  out += ", ";
  write_list(p->args[1], out);
}

void MessageText::write(const PlainTerm& t, std::string& out) const {
  if (wrapper(f_, t)) {
    write(t.args[0], out);
    return;
  }
  const std::string& name = f_.symbols[static_cast<size_t>(t.symbol)];
  if (t.args.size() == 2 && (name == "crypt" || name == "scrypt")) {
    const bool sym = name == "scrypt";
    out += sym ? "{|" : "{";
    write_list(t.args[1], out);
    out += sym ? "|}_" : "}_";
    write_key(t.args[0], out);
    return;
  }
  if (t.args.size() == 2 && name == "pair") {
    write_list(t, out);
    return;
  }
  if (t.args.size() == 2 && name == "apply") {
    write_key(t.args[0], out);
    out += "(";
    write_list(t.args[1], out);
    out += ")";
    return;
  }
  const std::string shown = value_symbol_text(names_, name);
  out += shown;
  if (t.args.empty()) return;
  const bool fresh = shown != name || names_.fresh.count(name) > 0;
  out += "(";
  bool first = true;
  for (const PlainTerm& a : t.args) {
    if (fresh && a.args.empty() && hidden_.count(a.symbol) > 0) continue;
    if (!first) out += ",";
    first = false;
    write(a, out);
  }
  out += ")";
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
      out.push_back(std::to_string(++n) + ". " + e.from + " -> " + e.to + " : " + e.message + tail);
    }
  }
  return out;
}

}  // namespace velor::check
