#include "check/reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace velor::check {

namespace {

enum class Tok { Name, Number, LParen, RParen, Comma, Colon, Arrow, LBracket, RBracket, DashDash, End };

const char* tok_name(Tok t) {
  switch (t) {
    case Tok::Name: return "a name";
    case Tok::Number: return "a number";
    case Tok::LParen: return "\"(\"";
    case Tok::RParen: return "\")\"";
    case Tok::Comma: return "\",\"";
    case Tok::Colon: return "\":\"";
    case Tok::Arrow: return "\"->\"";
    case Tok::LBracket: return "\"[\"";
    case Tok::RBracket: return "\"]\"";
    case Tok::DashDash: return "\"--\"";
    case Tok::End: return "the end of the file";
  }
  return "?";
}

struct Token {
  Tok kind = Tok::End;
  std::string text;
  TextPos pos;
};

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_keyword(const std::string& w) {
  static const std::unordered_set<std::string> kKeywords = {
      "Ops", "Vars", "TRS", "Automaton", "States", "Final", "Prior", "Transitions",
      "Approximation", "Rules", "PropertiesDeclaration"};
  return kKeywords.count(w) != 0;
}

// All lexer and parser state of one reading.
class Reader {
 public:
  Reader(const std::string& file, const std::string& text, const ReadLimits& limits)
      : text_(text), limits_(limits) {
    f_.file = file;
  }

  TimbukFile read() {
    advance();
    // file = ops vars trs automaton approximation [ properties ]
    ops();
    vars();
    trs();
    automaton();
    approximation();
    if (is_word("PropertiesDeclaration")) properties();
    if (tok_.kind != Tok::End) {
      fail(tok_.pos, "expected \"PropertiesDeclaration\" or the end of the file, got " + shown(tok_));
    }
    return std::move(f_);
  }

 private:
  // ---- bounds ----
  // The clock every few thousand tokens (or states of a range), the memory
  // every sixteenth time.
  void check_bounds() {
    if (++tokens_ % 4096 != 0) return;
    if (limits_.resident_bytes && tokens_ % 65536 == 0) {
      const size_t resident = limits_.resident_bytes();
      if (resident > limits_.max_memory_bytes) {
        throw ReadLimitReached(ReadLimitReached::Bound::Memory, "the memory bound");
      }
      release_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(resident) *
                                        limits_.release_seconds_per_byte));
    }
    if (std::chrono::steady_clock::now() + release_ > limits_.deadline) {
      throw ReadLimitReached(ReadLimitReached::Bound::Time, "the time bound");
    }
  }

  // Counts `n` more declared states, `in_ranges` of them declared by ranges,
  // against the bounds, before they are made: all of them against the
  // memory, those of ranges against the most states.
  void count_states(size_t n, size_t in_ranges) {
    declared_states_ += n;
    range_states_ += in_ranges;
    if (range_states_ > limits_.max_states) {
      throw ReadLimitReached(ReadLimitReached::Bound::States,
                             std::to_string(range_states_) + " states declared by ranges");
    }
    if (declared_states_ > limits_.max_memory_bytes / kBytesPerDeclaredState) {
      throw ReadLimitReached(ReadLimitReached::Bound::Memory,
                             "the memory of " + std::to_string(declared_states_) +
                                 " declared states");
    }
  }

  // ---- lexer ----
  void advance() {
    check_bounds();
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
        ++col_;
      } else if (c == '\n') {
        ++at_;
        ++line_;
        col_ = 1;
      } else {
        break;
      }
    }
    tok_ = Token{};
    tok_.pos = {line_, col_};
    if (at_ >= text_.size()) return;
    const char c = text_[at_];
    auto single = [&](Tok k) {
      tok_.kind = k;
      tok_.text = std::string(1, c);
      ++at_;
      ++col_;
    };
    switch (c) {
      case '(': return single(Tok::LParen);
      case ')': return single(Tok::RParen);
      case ',': return single(Tok::Comma);
      case ':': return single(Tok::Colon);
      case '[': return single(Tok::LBracket);
      case ']': return single(Tok::RBracket);
      default: break;
    }
    if (c == '-' && at_ + 1 < text_.size() && (text_[at_ + 1] == '>' || text_[at_ + 1] == '-')) {
      tok_.kind = text_[at_ + 1] == '>' ? Tok::Arrow : Tok::DashDash;
      tok_.text = text_.substr(at_, 2);
      at_ += 2;
      col_ += 2;
      return;
    }
    if (is_name_char(c)) {
      size_t end = at_;
      bool digits = true;
      while (end < text_.size() && is_name_char(text_[end])) {
        if (!std::isdigit(static_cast<unsigned char>(text_[end]))) digits = false;
        ++end;
      }
      tok_.kind = digits ? Tok::Number : Tok::Name;
      tok_.text = text_.substr(at_, end - at_);
      col_ += static_cast<int>(end - at_);
      at_ = end;
      return;
    }
    std::string shown_char = std::isprint(static_cast<unsigned char>(c))
                                 ? "\"" + std::string(1, c) + "\""
                                 : "byte " + std::to_string(static_cast<unsigned char>(c));
    fail(tok_.pos, "unexpected character " + shown_char);
  }

  [[noreturn]] void fail(TextPos pos, const std::string& what) const {
    throw ReadError(f_.file, pos, what);
  }

  static std::string shown(const Token& t) {
    if (t.kind == Tok::End) return "the end of the file";
    return "\"" + t.text + "\"";
  }

  [[noreturn]] void expected(const std::string& what) const {
    fail(tok_.pos, "expected " + what + ", got " + shown(tok_));
  }

  bool is_word(const char* w) const { return tok_.kind == Tok::Name && tok_.text == w; }

  void expect_word(const char* w) {
    if (!is_word(w)) expected(std::string("\"") + w + "\"");
    advance();
  }

  Token expect(Tok k, const std::string& context = "") {
    if (tok_.kind != k) expected(tok_name(k) + (context.empty() ? "" : " " + context));
    Token t = tok_;
    advance();
    return t;
  }

  // A name that is not a section keyword.
  void expect_name(const std::string& context) {
    if (tok_.kind != Tok::Name || is_keyword(tok_.text)) expected("a name " + context);
    advance();
  }

  // A name that starts an item of a section, or none when the section ends
  // here (at a keyword or the end of the file).
  bool item_starts() const { return tok_.kind == Tok::Name && !is_keyword(tok_.text); }

  // ---- sections ----

  // ops = "Ops" { NAME ":" NUMBER }
  void ops() {
    expect_word("Ops");
    while (tok_.kind == Tok::Name || tok_.kind == Tok::Number) {
      if (tok_.kind == Tok::Name && is_keyword(tok_.text)) break;
      Token name = tok_;
      if (name.kind == Tok::Number) {
        fail(name.pos, "expected an operator name, got the number \"" + name.text +
                           "\" (a name of digits only is not a symbol)");
      }
      advance();
      expect(Tok::Colon, "after the operator name");
      Token n = expect(Tok::Number, "(the arity)");
      if (f_.symbol_index.count(name.text)) {
        TextPos first = symbol_pos_[static_cast<size_t>(f_.symbol_index[name.text])];
        fail(name.pos, "operator \"" + name.text + "\" declared twice (first at " +
                           std::to_string(first.line) + ":" + std::to_string(first.column) + ")");
      }
      if (n.text.size() > 4) fail(n.pos, "arity " + n.text + " is too large");
      f_.symbol_index[name.text] = static_cast<int32_t>(f_.symbols.size());
      f_.symbols.push_back(name.text);
      f_.arity.push_back(std::stoi(n.text));
      symbol_pos_.push_back(name.pos);
    }
  }

  // vars = "Vars" { NAME }
  void vars() {
    expect_word("Vars");
    while (item_starts()) {
      if (f_.symbol_index.count(tok_.text)) {
        fail(tok_.pos, "\"" + tok_.text + "\" is declared both as an operator and as a variable");
      }
      if (!f_.variable_index.count(tok_.text)) {
        f_.variable_index[tok_.text] = static_cast<int32_t>(f_.variables.size());
        f_.variables.push_back(tok_.text);
      }
      advance();
    }
    if (tok_.kind == Tok::Number) expected("a variable name or \"TRS\"");
  }

  // trs = "TRS" NAME { term "->" term }
  void trs() {
    expect_word("TRS");
    expect_name("(the name of the rewrite system)");
    while (item_starts()) {
      RewriteRule r;
      r.pos = tok_.pos;
      r.lhs = term(TermPlace::Rule, 1);
      if (f_.terms[r.lhs].kind == NodeKind::Variable) {
        fail(r.pos, "the left-hand side of a rewrite rule is a variable; velor-check completes only "
                    "rules whose left-hand side starts with an operator");
      }
      expect(Tok::Arrow, "between the two sides of a rewrite rule");
      r.rhs = term(TermPlace::Rule, 1);
      check_rhs_variables(r);
      f_.rules.push_back(r);
    }
    if (!is_word("Automaton")) expected("a rewrite rule or \"Automaton\"");
  }

  // W4: the right-hand side's variables occur on the left.
  void check_rhs_variables(const RewriteRule& r) {
    std::unordered_set<int32_t> left;
    collect_vars(r.lhs, &left);
    std::vector<TermId> todo{r.rhs};
    while (!todo.empty()) {
      TermId t = todo.back();
      todo.pop_back();
      const TermNode& n = f_.terms[t];
      if (n.kind == NodeKind::Variable && !left.count(n.name)) {
        fail(term_pos_[static_cast<size_t>(t)],
             "variable \"" + f_.variables[static_cast<size_t>(n.name)] +
                 "\" of the right-hand side does not occur in the left-hand side");
      }
      for (TermId a : n.args) todo.push_back(a);
    }
  }

  void collect_vars(TermId t, std::unordered_set<int32_t>* out) const {
    std::vector<TermId> todo{t};
    while (!todo.empty()) {
      TermId u = todo.back();
      todo.pop_back();
      const TermNode& n = f_.terms[u];
      if (n.kind == NodeKind::Variable) out->insert(n.name);
      for (TermId a : n.args) todo.push_back(a);
    }
  }

  enum class TermPlace { Rule, Pattern, Body, Property };

  // term = NAME [ "(" term { "," term } ")" ]
  TermId term(TermPlace place, int depth) {
    if (depth > kMaxTermDepth) {
      fail(tok_.pos, "term nested deeper than " + std::to_string(kMaxTermDepth) + " levels");
    }
    if (tok_.kind != Tok::Name) expected("a term");
    Token name = tok_;
    advance();
    if (tok_.kind == Tok::LParen) {
      advance();
      std::vector<TermId> args;
      args.push_back(term(place, depth + 1));
      while (tok_.kind == Tok::Comma) {
        advance();
        args.push_back(term(place, depth + 1));
      }
      expect(Tok::RParen, "to close the arguments of \"" + name.text + "\" (opened at " +
                              std::to_string(name.pos.line) + ":" +
                              std::to_string(name.pos.column) + ")");
      return symbol_node(name, std::move(args));
    }
    auto v = f_.variable_index.find(name.text);
    if (v != f_.variable_index.end()) return node(NodeKind::Variable, v->second, {}, name.pos);
    if (place == TermPlace::Body &&
        (approximation_states_.count(name.text) || automaton_states_.count(name.text))) {
      return node(NodeKind::State, f_.state_index[name.text], {}, name.pos);
    }
    if (place == TermPlace::Body && !f_.symbol_index.count(name.text)) {
      fail(name.pos, "\"" + name.text + "\" is neither a variable nor a declared state");
    }
    if (place == TermPlace::Pattern && !f_.symbol_index.count(name.text)) {
      auto s = approximation_states_.find(name.text);
      if (s != approximation_states_.end()) {
        return node(NodeKind::State, f_.state_index[name.text], {}, name.pos);
      }
    }
    return symbol_node(name, {});
  }

  TermId symbol_node(const Token& name, std::vector<TermId> args) {
    auto it = f_.symbol_index.find(name.text);
    if (it == f_.symbol_index.end()) {
      if (args.empty()) {
        fail(name.pos, "\"" + name.text + "\" is neither a declared operator nor a variable");
      }
      fail(name.pos, "operator \"" + name.text + "\" is not declared on the Ops line");
    }
    const int ar = f_.arity[static_cast<size_t>(it->second)];
    if (ar != static_cast<int>(args.size())) {
      fail(name.pos, "operator \"" + name.text + "\" is declared with " + std::to_string(ar) +
                         " argument" + (ar == 1 ? "" : "s") + " and applied to " +
                         std::to_string(args.size()));
    }
    return node(NodeKind::Symbol, it->second, std::move(args), name.pos);
  }

  TermId node(NodeKind k, int32_t name, std::vector<TermId> args, TextPos pos) {
    TermId t = f_.terms.add(k, name, std::move(args));
    term_pos_.push_back(pos);
    return t;
  }

  int32_t state_id(const std::string& name) {
    auto it = f_.state_index.find(name);
    if (it != f_.state_index.end()) return it->second;
    int32_t id = static_cast<int32_t>(f_.states.size());
    f_.states.push_back(name);
    f_.state_index[name] = id;
    return id;
  }

  // sdecl = NAME | NAME "[" NUMBER "--" NUMBER "]"; adds to `declared`.
  // The whole line is read and its states counted against the bounds
  // before any of them is made.
  void state_declarations(std::unordered_set<std::string>* declared) {
    struct Declaration {
      std::string name;
      int first = 0, last = -1;  // a range; last < first: the name alone
    };
    std::vector<Declaration> line;
    size_t count = 0, in_ranges = 0;
    while (item_starts()) {
      Declaration d{tok_.text};
      advance();
      if (tok_.kind == Tok::LBracket) {
        advance();
        Token lo = expect(Tok::Number, "(the first state number)");
        expect(Tok::DashDash, "between the two bounds of a state range");
        Token hi = expect(Tok::Number, "(the last state number)");
        expect(Tok::RBracket, "to close the state range");
        if (lo.text.size() > 7 || hi.text.size() > 7) fail(lo.pos, "state range too large");
        d.first = std::stoi(lo.text);
        d.last = std::stoi(hi.text);
        if (d.last < d.first) fail(hi.pos, "state range ends before it starts");
        if (d.last - d.first > 1000000) fail(lo.pos, "state range too large");
        count += static_cast<size_t>(d.last - d.first) + 1;
        in_ranges += static_cast<size_t>(d.last - d.first) + 1;
      } else {
        ++count;
      }
      line.push_back(std::move(d));
    }
    count_states(count, in_ranges);
    f_.state_index.reserve(f_.state_index.size() + count);
    declared->reserve(declared->size() + count);
    for (const Declaration& d : line) {
      if (d.last < d.first) {
        state_id(d.name);
        declared->insert(d.name);
        continue;
      }
      for (int k = d.first; k <= d.last; ++k) {
        check_bounds();
        std::string n = d.name + std::to_string(k);
        state_id(n);
        declared->insert(n);
      }
    }
  }

  int32_t declared_state(const Token& t, const char* where) {
    if (t.kind != Tok::Name) fail(t.pos, std::string("expected a state name ") + where + ", got " + shown(t));
    if (!automaton_states_.count(t.text)) {
      fail(t.pos, "\"" + t.text + "\" is not a state of the automaton's States line");
    }
    return f_.state_index[t.text];
  }

  // automaton = "Automaton" NAME "States" { sdecl } "Final" "States" { NAME }
  //             "Prior" { transition } "Transitions" { transition }
  void automaton() {
    expect_word("Automaton");
    expect_name("(the name of the automaton)");
    expect_word("States");
    state_declarations(&automaton_states_);
    expect_word("Final");
    expect_word("States");
    while (item_starts()) {
      f_.final_states.push_back(declared_state(tok_, "among the final states"));
      advance();
    }
    expect_word("Prior");
    while (item_starts()) transition(true);
    expect_word("Transitions");
    while (item_starts()) transition(false);
    if (!is_word("Approximation")) expected("a transition or \"Approximation\"");
  }

  // transition = NAME [ "(" NAME { "," NAME } ")" ] "->" NAME
  void transition(bool prior) {
    FlatTransition tr;
    tr.prior = prior;
    Token name = tok_;
    tr.pos = name.pos;
    advance();
    if (tok_.kind == Tok::LParen) {
      advance();
      for (;;) {
        if (tok_.kind == Tok::Name && tok_.text != "" && peek_is(Tok::LParen)) {
          fail(tok_.pos, "a transition is flat: expected a state, got the term \"" + tok_.text + "(...)\"");
        }
        tr.args.push_back(declared_state(tok_, "as a transition's argument"));
        advance();
        if (tok_.kind == Tok::Comma) {
          advance();
          continue;
        }
        expect(Tok::RParen, "to close the transition's arguments");
        break;
      }
    }
    auto it = f_.symbol_index.find(name.text);
    if (it == f_.symbol_index.end()) {
      fail(name.pos, "operator \"" + name.text + "\" is not declared on the Ops line");
    }
    const int ar = f_.arity[static_cast<size_t>(it->second)];
    if (ar != static_cast<int>(tr.args.size())) {
      fail(name.pos, "operator \"" + name.text + "\" is declared with " + std::to_string(ar) +
                         " argument" + (ar == 1 ? "" : "s") + " and applied to " +
                         std::to_string(tr.args.size()));
    }
    tr.symbol = it->second;
    expect(Tok::Arrow, "in a transition");
    tr.target = declared_state(tok_, "as a transition's target");
    advance();
    f_.transitions.push_back(std::move(tr));
  }

  bool peek_is(Tok k) const {
    size_t p = at_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r' || text_[p] == '\n')) ++p;
    if (p >= text_.size()) return false;
    return k == Tok::LParen && text_[p] == '(';
  }

  // approximation = "Approximation" NAME "States" { sdecl } "Rules" { normrule }
  void approximation() {
    expect_word("Approximation");
    expect_name("(the name of the approximation)");
    expect_word("States");
    state_declarations(&approximation_states_);
    expect_word("Rules");
    while (tok_.kind == Tok::LBracket) normrule();
    if (tok_.kind != Tok::End && !is_word("PropertiesDeclaration")) {
      expected("a normalisation rule \"[\", \"PropertiesDeclaration\" or the end of the file");
    }
  }

  // A name of a normalisation rule's body or target: a variable, else a
  // state of the approximation's or the automaton's States line.
  BodyName body_name(const Token& t) {
    if (t.kind != Tok::Name) fail(t.pos, "expected a variable or a state, got " + shown(t));
    auto v = f_.variable_index.find(t.text);
    if (v != f_.variable_index.end()) return BodyName{false, v->second};
    if (approximation_states_.count(t.text) || automaton_states_.count(t.text)) {
      return BodyName{true, f_.state_index[t.text]};
    }
    fail(t.pos, "\"" + t.text + "\" is neither a variable nor a declared state");
  }

  // normrule = "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]"
  void normrule() {
    NormalisationRule r;
    r.pos = tok_.pos;
    advance();
    r.pattern = term(TermPlace::Pattern, 1);
    expect(Tok::Arrow, "after the rule's pattern");
    Token target = tok_;
    advance();
    r.target = body_name(target);
    expect(Tok::RBracket, "to close the rule's pattern");
    expect(Tok::Arrow, "between a normalisation rule's pattern and its body");
    expect(Tok::LBracket, "to open the rule's body");
    while (tok_.kind == Tok::Name) {
      BodyTransition b;
      b.term = term(TermPlace::Body, 1);
      if (f_.terms[b.term].kind != NodeKind::Symbol) {
        fail(term_pos_[static_cast<size_t>(b.term)],
             "a transition of the rule's body starts with an operator, not a variable or a state");
      }
      expect(Tok::Arrow, "in a transition of the rule's body");
      Token t = tok_;
      advance();
      b.target = body_name(t);
      r.body.push_back(std::move(b));
    }
    expect(Tok::RBracket, "to close the rule's body");
    f_.normalisation.push_back(std::move(r));
  }

  // properties = "PropertiesDeclaration" { "[" NUMBER ":" "[" { term } "]" "]" }
  void properties() {
    expect_word("PropertiesDeclaration");
    while (tok_.kind == Tok::LBracket) {
      advance();
      Token n = expect(Tok::Number, "(the number of the rule a secret belongs to)");
      if (n.text.size() > 9) fail(n.pos, "rule number too large");
      const int rule = std::stoi(n.text);
      if (rule < 0 || static_cast<size_t>(rule) >= f_.rules.size()) {
        fail(n.pos, "rule " + n.text + " does not exist (the TRS has " +
                        std::to_string(f_.rules.size()) + " rules)");
      }
      expect(Tok::Colon, "after the rule number");
      expect(Tok::LBracket, "to open the secrets of the rule");
      while (tok_.kind == Tok::Name) {
        PropertyItem item;
        item.rule = rule;
        item.pos = tok_.pos;
        item.term = term(TermPlace::Property, 1);
        const TermNode& node = f_.terms[item.term];
        if (node.kind != NodeKind::Symbol || node.args.size() < 3) {
          fail(item.pos, "expected a secret declaration secret...(term, label, set, members...)");
        }
        f_.properties.push_back(item);
      }
      expect(Tok::RBracket, "to close the secrets of the rule");
      expect(Tok::RBracket, "to close the property item");
    }
  }

  const std::string& text_;
  const ReadLimits limits_;
  size_t tokens_ = 0;
  size_t declared_states_ = 0;
  size_t range_states_ = 0;
  std::chrono::steady_clock::duration release_{};
  size_t at_ = 0;
  int line_ = 1, col_ = 1;
  Token tok_;
  TimbukFile f_;
  std::vector<TextPos> symbol_pos_;
  std::vector<TextPos> term_pos_;
  std::unordered_set<std::string> automaton_states_;
  std::unordered_set<std::string> approximation_states_;
};

}  // namespace

TimbukFile read_timbuk(const std::string& file, const std::string& text,
                       const ReadLimits& limits) {
  return Reader(file, text, limits).read();
}

TimbukFile read_timbuk_file(const std::string& path, const ReadLimits& limits) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadError(path, {}, std::string("cannot read the file: ") + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ReadError(path, {}, "cannot read the file");
  return read_timbuk(path, s.str(), limits);
}

std::string term_text(const TimbukFile& f, TermId t) {
  std::string out;
  // Explicit stack: (term, next argument index).
  std::vector<std::pair<TermId, size_t>> stack{{t, 0}};
  while (!stack.empty()) {
    auto& [u, k] = stack.back();
    const TermNode& n = f.terms[u];
    if (k == 0) {
      const auto& names = n.kind == NodeKind::Symbol     ? f.symbols
                          : n.kind == NodeKind::Variable ? f.variables
                                                         : f.states;
      out += names[static_cast<size_t>(n.name)];
      if (!n.args.empty()) out += "(";
    }
    if (k < n.args.size()) {
      if (k > 0) out += ",";
      TermId child = n.args[k];
      ++k;
      stack.push_back({child, 0});
      continue;
    }
    if (!n.args.empty()) out += ")";
    stack.pop_back();
  }
  return out;
}

}  // namespace velor::check
