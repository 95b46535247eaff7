/*
 * Parses the text of a completion-tool input into a TimbukFile, in one pass over the tokens with a
 * single current token. Each section is checked while it is read against the tables the earlier
 * sections filled, so the order is fixed: operators and variables come before terms, States lines
 * before the transitions and rules that use them. The first misfit throws ReadError and the first
 * bound reached throws ReadLimitReached, so a caller gets a complete result or none. Terms are
 * read and printed with explicit stacks instead of recursion. The free functions at the end wrap
 * the reader for text and for files, and turn a term back into text.
 */
#include "check/reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "completion_format/names.h"
#include "completion_format/sections.h"
#include "completion_format/tokenizer.h"

namespace velor::check {

namespace {

namespace cf = completion_format;
using cf::Section;
using cf::TokenKind;

// A token as the reader tells them apart: a name made of digits only is a
// number.
struct Token {
  TokenKind kind = TokenKind::End;
  bool number = false;
  // A view, not a copy. Tokens are kept and read after later advance() calls, so the characters
  // behind it must stay valid while the tokenizer moves on.
  std::string_view text;
  TextPos pos;

  // Digits share the kind Name with real names, so code that must tell them apart asks these two
  // and not `kind`. "12" answers is_number() alone, "q12" answers is_name() alone.
  bool is_name() const { return kind == TokenKind::Name && !number; }
  bool is_number() const { return kind == TokenKind::Name && number; }
};

// Wording for the "expected ..." messages. Bad falls through to "?" because advance() throws on
// such a token before a grammar method can see it.
const char* kind_name(TokenKind t) {
  switch (t) {
    case TokenKind::Name: return "a name";
    case TokenKind::LParen: return "\"(\"";
    case TokenKind::RParen: return "\")\"";
    case TokenKind::Comma: return "\",\"";
    case TokenKind::Colon: return "\":\"";
    case TokenKind::Arrow: return "\"->\"";
    case TokenKind::LBracket: return "\"[\"";
    case TokenKind::RBracket: return "\"]\"";
    case TokenKind::DashDash: return "\"--\"";
    case TokenKind::End: return "the end of the file";
    case TokenKind::Bad: break;
  }
  return "?";
}

std::string str(std::string_view s) { return std::string(s); }

// All lexer and parser state of one reading.
class Reader {
 public:
  Reader(const std::string& file, const std::string& text, const ReadLimits& limits)
      : lx_(text), limits_(limits) {
    f_.file = file;
  }

  // Call it once per Reader: the result is moved out at the end. The first advance() loads the
  // current token, which each section method expects to find already in tok_ and leaves standing
  // on the first token it did not use.
  TimbukFile read() {
    advance();
    // file = ops vars trs automaton approximation [ properties ]
    ops();
    vars();
    trs();
    automaton();
    approximation();
    if (is_header(Section::Properties)) properties();
    if (tok_.kind != TokenKind::End) {
      fail(tok_.pos, "expected \"PropertiesDeclaration\" or the end of the file, got " + shown(tok_));
    }
    return std::move(f_);
  }

 private:
  // ---- bounds ----
  // The clock every few thousand tokens (or states of a range), the memory
  // every sixteenth time.
  void check_bounds() {
    // The counter rises on each call, so an input with fewer than 4096 tokens and range states
    // never looks at the clock. 65536 is 16 times 4096, so the memory look always falls on a call
    // that also reaches the clock check below.
    if (++tokens_ % 4096 != 0) return;
    if (limits_.resident_bytes && tokens_ % 65536 == 0) {
      const size_t resident = limits_.resident_bytes();
      if (resident > limits_.max_memory_bytes) {
        throw ReadLimitReached(ReadLimitReached::Bound::Memory, "the memory bound");
      }
      // Turns the resident size into the time set aside for giving it back. At 1e9 bytes and 1e-9
      // seconds per byte the reading stops one second before the deadline. The value stays in use
      // until the next memory look.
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
    // Both totals run over the whole file, so the automaton's and the approximation's States lines
    // share one allowance, and a state declared twice counts twice.
    declared_states_ += n;
    range_states_ += in_ranges;
    if (range_states_ > limits_.max_states) {
      throw ReadLimitReached(ReadLimitReached::Bound::States,
                             std::to_string(range_states_) + " states declared by ranges");
    }
    // Dividing the bound instead of multiplying the count keeps the test from overflowing when the
    // bound is SIZE_MAX. With a bound of 750,000,000 bytes the quotient is 1,953,125: that many
    // states pass, one more throws.
    if (declared_states_ > limits_.max_memory_bytes / kBytesPerDeclaredState) {
      throw ReadLimitReached(ReadLimitReached::Bound::Memory,
                             "the memory of " + std::to_string(declared_states_) +
                                 " declared states");
    }
  }

  // ---- tokens ----
  void advance() {
    check_bounds();
    // The first call takes the token the tokenizer already stands on; calling next() there would
    // skip the first token of the file.
    if (started_) {
      lx_.next();
    } else {
      started_ = true;
    }
    tok_.kind = lx_.kind();
    tok_.text = lx_.text();
    tok_.number = tok_.kind == TokenKind::Name && cf::all_digits(tok_.text);
    tok_.pos = {lx_.line(), lx_.column()};
    if (tok_.kind != TokenKind::Bad) return;
    // Reads the first character, so a Bad token must not be empty. The cast to unsigned char is
    // needed because isprint is undefined for negative values; a byte 0xC3 is reported as "byte
    // 195".
    const char c = tok_.text[0];
    std::string shown_char = std::isprint(static_cast<unsigned char>(c))
                                 ? "\"" + std::string(1, c) + "\""
                                 : "byte " + std::to_string(static_cast<unsigned char>(c));
    fail(tok_.pos, "unexpected character " + shown_char);
  }

  [[noreturn]] void fail(TextPos pos, const std::string& what) const {
    throw ReadError(f_.file, pos, what);
  }

  static std::string shown(const Token& t) {
    if (t.kind == TokenKind::End) return "the end of the file";
    return "\"" + str(t.text) + "\"";
  }

  // Reports at the current token, so call it before advancing past the token that does not fit.
  [[noreturn]] void expected(const std::string& what) const {
    fail(tok_.pos, "expected " + what + ", got " + shown(tok_));
  }

  bool is_word(std::string_view w) const { return tok_.is_name() && tok_.text == w; }
  bool is_header(Section s) const { return is_word(cf::keyword(s)); }

  void expect_word(std::string_view w) {
    if (!is_word(w)) expected("\"" + str(w) + "\"");
    advance();
  }
  void expect_header(Section s) { expect_word(cf::keyword(s)); }

  // Returns the token it consumed, since tok_ has moved on by then. A number is refused even when
  // a Name is asked for; numbers go through expect_number().
  Token expect(TokenKind k, const std::string& context = "") {
    if (tok_.kind != k || tok_.number) {
      expected(kind_name(k) + (context.empty() ? "" : " " + context));
    }
    Token t = tok_;
    advance();
    return t;
  }

  Token expect_number(const std::string& context) {
    if (!tok_.is_number()) expected("a number " + context);
    Token t = tok_;
    advance();
    return t;
  }

  // A name that is not a section keyword.
  void expect_name(const std::string& context) {
    if (!tok_.is_name() || cf::is_keyword(tok_.text)) expected("a name " + context);
    advance();
  }

  // A name that starts an item of a section, or none when the section ends
  // here (at a keyword or the end of the file).
  bool item_starts() const { return tok_.is_name() && !cf::is_keyword(tok_.text); }

  // ---- sections ----

  // ops = "Ops" { NAME ":" NUMBER }
  void ops() {
    expect_header(Section::Ops);
    // Loops on the kind and not on item_starts(), so that a number in the place of an operator
    // gets its own message instead of ending the section.
    while (tok_.kind == TokenKind::Name) {
      if (!tok_.number && cf::is_keyword(tok_.text)) break;
      Token name = tok_;
      if (name.is_number()) {
        fail(name.pos, "expected an operator name, got the number \"" + str(name.text) +
                           "\" (a name of digits only is not a symbol)");
      }
      advance();
      expect(TokenKind::Colon, "after the operator name");
      Token n = expect_number("(the arity)");
      // The count() test must come before the indexing, because operator[] would insert a missing
      // name with index 0 and so declare it.
      if (f_.symbol_index.count(str(name.text))) {
        TextPos first = symbol_pos_[static_cast<size_t>(f_.symbol_index[str(name.text)])];
        fail(name.pos, "operator \"" + str(name.text) + "\" declared twice (first at " +
                           std::to_string(first.line) + ":" + std::to_string(first.column) + ")");
      }
      // Four digits at most, so the largest arity is 9999 and std::stoi below cannot overflow. The
      // test is on length, which means that "00002" is refused too.
      if (n.text.size() > 4) fail(n.pos, "arity " + str(n.text) + " is too large");
      // The index is the size before the push. Symbols, arities and symbol_pos_ grow together here
      // and must stay parallel, since all three are read by this index.
      f_.symbol_index[str(name.text)] = static_cast<int32_t>(f_.symbols.size());
      f_.symbols.push_back(str(name.text));
      f_.arity.push_back(std::stoi(str(n.text)));
      symbol_pos_.push_back(name.pos);
    }
  }

  // vars = "Vars" { NAME }
  void vars() {
    expect_header(Section::Vars);
    while (item_starts()) {
      if (f_.symbol_index.count(str(tok_.text))) {
        fail(tok_.pos, "\"" + str(tok_.text) + "\" is declared both as an operator and as a variable");
      }
      // A variable listed twice keeps its first index and is no error, unlike a repeated operator.
      if (!f_.variable_index.count(str(tok_.text))) {
        f_.variable_index[str(tok_.text)] = static_cast<int32_t>(f_.variables.size());
        f_.variables.push_back(str(tok_.text));
      }
      advance();
    }
    // Only a number is reported here, because item_starts() stops at it silently. Other tokens
    // that do not fit are caught when trs() expects its header.
    if (tok_.is_number()) expected("a variable name or \"TRS\"");
  }

  // trs = "TRS" NAME { term "->" term }
  void trs() {
    expect_header(Section::Trs);
    expect_name("(the name of the rewrite system)");
    while (item_starts()) {
      RewriteRule r;
      // The position is taken before term() moves past the rule's first token.
      r.pos = tok_.pos;
      r.lhs = term(TermPlace::Rule);
      if (f_.terms[r.lhs].kind == NodeKind::Variable) {
        fail(r.pos, "the left-hand side of a rewrite rule is a variable; velor-check completes only "
                    "rules whose left-hand side starts with an operator");
      }
      expect(TokenKind::Arrow, "between the two sides of a rewrite rule");
      r.rhs = term(TermPlace::Rule);
      // Needs both sides read, and runs before the rule is stored, so a stored rule has no
      // right-hand variable missing on its left.
      check_rhs_variables(r);
      f_.rules.push_back(r);
    }
    if (!is_header(Section::Automaton)) expected("a rewrite rule or \"Automaton\"");
  }

  // W4: the right-hand side's variables occur on the left.
  void check_rhs_variables(const RewriteRule& r) {
    std::unordered_set<int32_t> left;
    collect_vars(r.lhs, &left);
    // A stack takes the last argument first, so with several unbound variables the rightmost is
    // reported: for a right-hand side f(x,y) with both unbound, f is popped, x and y are pushed,
    // and y fails first.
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

  // Adds the variable indices of `t` to `out` without clearing it. An explicit stack is used
  // because a term may be kMaxTermDepth levels deep.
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

  // Where a term stands decides whether a plain name may be a state; see leaf().
  enum class TermPlace { Rule, Pattern, Body, Property };

  // term = NAME [ "(" term { "," term } ")" ]
  // Read with an explicit stack of the operators whose arguments are open,
  // so that the depth of a term takes none of the program's stack. A term's
  // nodes are made children first, in the order of the text.
  TermId term(TermPlace place) {
    // The stack is a member reused by each call. That works because nothing called from here reads
    // another term; a nested call would wipe the open operators. For f(a,g(x)) the nodes are made
    // in the order a, x, g, f.
    open_.clear();
    for (;;) {
      // A term starts here, one level below the open operators.
      if (open_.size() >= static_cast<size_t>(kMaxTermDepth)) too_deep();
      if (!tok_.is_name()) expected("a term");
      const Token name = tok_;
      advance();
      if (tok_.kind == TokenKind::LParen) {
        // A parenthesis commits to at least one argument: for "f()" the next round finds ")" and
        // expects a term. Constants are therefore written without parentheses.
        advance();
        open_.push_back(OpenTerm{name, {}});
        continue;
      }
      TermId done = leaf(place, name);
      // The term just read is an argument of the innermost open operator:
      // another one follows after a comma, else ")" closes the operator,
      // which is then an argument of the one around it.
      for (;;) {
        if (open_.empty()) return done;
        OpenTerm& op = open_.back();
        op.args.push_back(done);
        if (tok_.kind == TokenKind::Comma) {
          advance();
          break;
        }
        if (tok_.kind != TokenKind::RParen) unclosed(op.name);
        advance();
        // `op` refers to the top of open_, so the node has to be built from its name and arguments
        // before pop_back() destroys them. The new node then becomes `done` for the operator
        // below.
        done = symbol_node(op.name, std::move(op.args));
        open_.pop_back();
      }
    }
  }

  [[noreturn]] void too_deep() const {
    fail(tok_.pos, "term nested deeper than " + std::to_string(kMaxTermDepth) + " levels");
  }

  [[noreturn]] void unclosed(const Token& name) const {
    expected(std::string(kind_name(TokenKind::RParen)) + " to close the arguments of \"" +
             str(name.text) + "\" (opened at " + std::to_string(name.pos.line) + ":" +
             std::to_string(name.pos.column) + ")");
  }

  // A name without arguments: a variable, a state where the place allows
  // one, else a constant.
  TermId leaf(TermPlace place, const Token& name) {
    // A variable wins in every place. After that the order depends on the place: in a body a
    // declared state wins over an operator of the same name, in a pattern the operator wins and
    // only the approximation's states count. If `c` is both a constant and an approximation state,
    // it is a Symbol in a pattern and a State in a body.
    const std::string key(name.text);
    auto v = f_.variable_index.find(key);
    if (v != f_.variable_index.end()) return node(NodeKind::Variable, v->second, {}, name.pos);
    if (place == TermPlace::Body &&
        (approximation_states_.count(key) || automaton_states_.count(key))) {
      return node(NodeKind::State, f_.state_index[key], {}, name.pos);
    }
    if (place == TermPlace::Body && !f_.symbol_index.count(key)) {
      fail(name.pos, "\"" + key + "\" is neither a variable nor a declared state");
    }
    if (place == TermPlace::Pattern && !f_.symbol_index.count(key)) {
      auto s = approximation_states_.find(key);
      if (s != approximation_states_.end()) {
        return node(NodeKind::State, f_.state_index[key], {}, name.pos);
      }
    }
    // Also reached by an operator written without its arguments, which then fails the arity test
    // with "applied to 0".
    return symbol_node(name, {});
  }

  // The one place where Symbol nodes are made, for constants and applications alike, so a Symbol
  // node has a declared operator and as many arguments as its arity.
  TermId symbol_node(const Token& name, std::vector<TermId> args) {
    auto it = f_.symbol_index.find(str(name.text));
    if (it == f_.symbol_index.end()) {
      if (args.empty()) {
        fail(name.pos, "\"" + str(name.text) + "\" is neither a declared operator nor a variable");
      }
      fail(name.pos, "operator \"" + str(name.text) + "\" is not declared on the Ops line");
    }
    const int ar = f_.arity[static_cast<size_t>(it->second)];
    if (ar != static_cast<int>(args.size())) {
      fail(name.pos, "operator \"" + str(name.text) + "\" is declared with " + std::to_string(ar) +
                         " argument" + (ar == 1 ? "" : "s") + " and applied to " +
                         std::to_string(args.size()));
    }
    return node(NodeKind::Symbol, it->second, std::move(args), name.pos);
  }

  // Add nodes through this method only: term_pos_ is indexed by TermId, which holds as long as
  // each added node gets the next id and its position is pushed with it.
  TermId node(NodeKind k, int32_t name, std::vector<TermId> args, TextPos pos) {
    TermId t = f_.terms.add(k, name, std::move(args));
    term_pos_.push_back(pos);
    return t;
  }

  // Both States lines intern through here, so a name declared on both gets one id, and a repeated
  // declaration changes nothing.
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
      // A range that was read has last >= first >= 0, so the default pair 0 and -1 cannot be
      // mistaken for one.
      int first = 0, last = -1;  // a range; last < first: the name alone
    };
    std::vector<Declaration> line;
    size_t count = 0, in_ranges = 0;
    while (item_starts()) {
      Declaration d{str(tok_.text)};
      advance();
      if (tok_.kind == TokenKind::LBracket) {
        advance();
        Token lo = expect_number("(the first state number)");
        expect(TokenKind::DashDash, "between the two bounds of a state range");
        Token hi = expect_number("(the last state number)");
        expect(TokenKind::RBracket, "to close the state range");
        // Seven digits keep both bounds at 9,999,999 or less, which std::stoi and the subtraction
        // below take without overflow.
        if (lo.text.size() > 7 || hi.text.size() > 7) fail(lo.pos, "state range too large");
        d.first = std::stoi(str(lo.text));
        d.last = std::stoi(str(hi.text));
        if (d.last < d.first) fail(hi.pos, "state range ends before it starts");
        // The difference may be 1,000,000 exactly: 0--1000000 passes with 1,000,001 states,
        // 0--1000001 is refused. For 3--5 the count grows by 5 - 3 + 1 = 3.
        if (d.last - d.first > 1000000) fail(lo.pos, "state range too large");
        count += static_cast<size_t>(d.last - d.first) + 1;
        in_ranges += static_cast<size_t>(d.last - d.first) + 1;
      } else {
        ++count;
      }
      line.push_back(std::move(d));
    }
    // Has to precede the reserves, which would otherwise allocate for a count the bounds forbid.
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
        // Making states consumes no token, so without this call a long range would run past the
        // deadline unnoticed.
        check_bounds();
        // The numbers are written afresh, so leading zeros are lost: q[01--03] declares q1, q2 and
        // q3.
        std::string n = d.name + std::to_string(k);
        state_id(n);
        declared->insert(n);
      }
    }
  }

  // Looks in the automaton's own set and not in state_index, which holds the names of both States
  // lines. It does not consume the token; callers that pass tok_ advance afterwards.
  int32_t declared_state(const Token& t, const char* where) {
    if (!t.is_name()) fail(t.pos, std::string("expected a state name ") + where + ", got " + shown(t));
    const std::string key(t.text);
    if (!automaton_states_.count(key)) {
      fail(t.pos, "\"" + key + "\" is not a state of the automaton's States line");
    }
    return f_.state_index[key];
  }

  // automaton = "Automaton" NAME "States" { sdecl } "Final" "States" { NAME }
  //             "Prior" { transition } "Transitions" { transition }
  void automaton() {
    expect_header(Section::Automaton);
    expect_name("(the name of the automaton)");
    expect_header(Section::States);
    state_declarations(&automaton_states_);
    // This header is two words and therefore two tokens, so expect_header(), which compares a
    // single one, does not fit.
    expect_word(cf::header_of(Section::FinalStates).word);
    expect_word(cf::header_of(Section::FinalStates).second);
    while (item_starts()) {
      f_.final_states.push_back(declared_state(tok_, "among the final states"));
      advance();
    }
    expect_header(Section::Prior);
    while (item_starts()) transition(true);
    expect_header(Section::Transitions);
    while (item_starts()) transition(false);
    if (!is_header(Section::Approximation)) expected("a transition or \"Approximation\"");
  }

  // transition = NAME [ "(" NAME { "," NAME } ")" ] "->" NAME
  void transition(bool prior) {
    FlatTransition tr;
    tr.prior = prior;
    Token name = tok_;
    tr.pos = name.pos;
    advance();
    if (tok_.kind == TokenKind::LParen) {
      advance();
      for (;;) {
        // Looks at the character after the name to recognise a nested term, which would otherwise
        // fail with a less telling message about an unknown state.
        if (tok_.is_name() && !tok_.text.empty() && lx_.peek() == '(') {
          fail(tok_.pos, "a transition is flat: expected a state, got the term \"" + str(tok_.text) + "(...)\"");
        }
        tr.args.push_back(declared_state(tok_, "as a transition's argument"));
        advance();
        if (tok_.kind == TokenKind::Comma) {
          advance();
          continue;
        }
        expect(TokenKind::RParen, "to close the transition's arguments");
        break;
      }
    }
    // The operator is looked up only after the arguments were read, as the arity test needs their
    // count. A bad argument is thus reported before an undeclared operator.
    auto it = f_.symbol_index.find(str(name.text));
    if (it == f_.symbol_index.end()) {
      fail(name.pos, "operator \"" + str(name.text) + "\" is not declared on the Ops line");
    }
    const int ar = f_.arity[static_cast<size_t>(it->second)];
    if (ar != static_cast<int>(tr.args.size())) {
      fail(name.pos, "operator \"" + str(name.text) + "\" is declared with " + std::to_string(ar) +
                         " argument" + (ar == 1 ? "" : "s") + " and applied to " +
                         std::to_string(tr.args.size()));
    }
    tr.symbol = it->second;
    expect(TokenKind::Arrow, "in a transition");
    tr.target = declared_state(tok_, "as a transition's target");
    advance();
    f_.transitions.push_back(std::move(tr));
  }

  // approximation = "Approximation" NAME "States" { sdecl } "Rules" { normrule }
  void approximation() {
    expect_header(Section::Approximation);
    expect_name("(the name of the approximation)");
    expect_header(Section::ApproximationStates);
    state_declarations(&approximation_states_);
    expect_header(Section::Rules);
    while (tok_.kind == TokenKind::LBracket) normrule();
    // The rules may be absent altogether. Properties are optional as well, so the end of the file
    // is accepted here.
    if (tok_.kind != TokenKind::End && !is_header(Section::Properties)) {
      expected("a normalisation rule \"[\", \"PropertiesDeclaration\" or the end of the file");
    }
  }

  // A name of a normalisation rule's body or target: a variable, else a
  // state of the approximation's or the automaton's States line.
  BodyName body_name(const Token& t) {
    // Works on a saved token, since the caller has already advanced; errors therefore use the
    // position of `t` and not of tok_. A variable wins over a state of the same name, as in
    // leaf().
    if (!t.is_name()) fail(t.pos, "expected a variable or a state, got " + shown(t));
    const std::string key(t.text);
    auto v = f_.variable_index.find(key);
    if (v != f_.variable_index.end()) return BodyName{false, v->second};
    if (approximation_states_.count(key) || automaton_states_.count(key)) {
      return BodyName{true, f_.state_index[key]};
    }
    fail(t.pos, "\"" + str(t.text) + "\" is neither a variable nor a declared state");
  }

  // normrule = "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]"
  void normrule() {
    NormalisationRule r;
    r.pos = tok_.pos;
    advance();
    r.pattern = term(TermPlace::Pattern);
    expect(TokenKind::Arrow, "after the rule's pattern");
    Token target = tok_;
    advance();
    r.target = body_name(target);
    expect(TokenKind::RBracket, "to close the rule's pattern");
    expect(TokenKind::Arrow, "between a normalisation rule's pattern and its body");
    expect(TokenKind::LBracket, "to open the rule's body");
    // The body may be empty: "]" straight after "[" stores a rule without body transitions.
    while (tok_.is_name()) {
      BodyTransition b;
      b.term = term(TermPlace::Body);
      // term() also accepts a lone variable or state, so the requirement of an operator at the
      // head is checked on the finished node.
      if (f_.terms[b.term].kind != NodeKind::Symbol) {
        fail(term_pos_[static_cast<size_t>(b.term)],
             "a transition of the rule's body starts with an operator, not a variable or a state");
      }
      expect(TokenKind::Arrow, "in a transition of the rule's body");
      Token t = tok_;
      advance();
      b.target = body_name(t);
      r.body.push_back(std::move(b));
    }
    expect(TokenKind::RBracket, "to close the rule's body");
    f_.normalisation.push_back(std::move(r));
  }

  // properties = "PropertiesDeclaration" { "[" NUMBER ":" "[" { term } "]" "]" }
  void properties() {
    expect_header(Section::Properties);
    while (tok_.kind == TokenKind::LBracket) {
      advance();
      Token n = expect_number("(the number of the rule a secret belongs to)");
      // Nine digits fit a 32-bit int, so std::stoi cannot overflow.
      if (n.text.size() > 9) fail(n.pos, "rule number too large");
      const int rule = std::stoi(str(n.text));
      // Rule numbers count from 0 in the order of the TRS section: with 12 rules, 0 to 11 are
      // valid.
      if (rule < 0 || static_cast<size_t>(rule) >= f_.rules.size()) {
        fail(n.pos, "rule " + str(n.text) + " does not exist (the TRS has " +
                        std::to_string(f_.rules.size()) + " rules)");
      }
      expect(TokenKind::Colon, "after the rule number");
      expect(TokenKind::LBracket, "to open the secrets of the rule");
      while (tok_.is_name()) {
        PropertyItem item;
        item.rule = rule;
        item.pos = tok_.pos;
        item.term = term(TermPlace::Property);
        const TermNode& node = f_.terms[item.term];
        // Tests the shape only, an operator with three or more arguments; the operator's name is
        // not compared with anything.
        if (node.kind != NodeKind::Symbol || node.args.size() < 3) {
          fail(item.pos, "expected a secret declaration secret...(term, label, set, members...)");
        }
        f_.properties.push_back(item);
      }
      expect(TokenKind::RBracket, "to close the secrets of the rule");
      expect(TokenKind::RBracket, "to close the property item");
    }
  }

  cf::Tokenizer lx_;
  bool started_ = false;  // whether lx_ holds the token after tok_
  const ReadLimits limits_;
  // Tokens read plus states made from ranges; it only paces check_bounds().
  size_t tokens_ = 0;
  size_t declared_states_ = 0;
  size_t range_states_ = 0;
  std::chrono::steady_clock::duration release_{};
  Token tok_;
  TimbukFile f_;
  // Position of each operator's declaration, by symbol index, for the "declared twice" message.
  std::vector<TextPos> symbol_pos_;
  std::vector<TextPos> term_pos_;
  // An operator of the term being read whose arguments are open, and those
  // read so far.
  struct OpenTerm {
    Token name;
    std::vector<TermId> args;
  };
  std::vector<OpenTerm> open_;  // outermost first
  // The names of each States line are kept apart because f_.state_index mixes them, while
  // transitions may use only the automaton's and patterns only the approximation's.
  std::unordered_set<std::string> automaton_states_;
  std::unordered_set<std::string> approximation_states_;
};

}  // namespace

TimbukFile read_timbuk(const std::string& file, const std::string& text,
                       const ReadLimits& limits) {
  return Reader(file, text, limits).read();
}

TimbukFile read_timbuk_file(const std::string& path, const ReadLimits& limits) {
  // Binary mode hands the bytes to the parser without newline translation. An empty file opens
  // normally and fails in the parser, at the missing first header.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadError(path, {}, std::string("cannot read the file: ") + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ReadError(path, {}, "cannot read the file");
  return read_timbuk(path, s.str(), limits);
}

// Prints f(a,x) by visiting f, then a, f again, x, and f a last time. The name is written only
// while the argument index is 0; the index is raised before a child is pushed, so an operator is
// named once.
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
      // Must come before the push: `u` and `k` refer into the stack, and push_back may move its
      // elements.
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
