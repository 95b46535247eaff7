/*
 * Walks the tokens of the inits and rules sections and turns misused names into diagnostics. The
 * constructor reads the declarations of the whole text first, so a name may be declared after its
 * use. Then run() feeds the tokens to token(), which keeps a stack of the open parentheses and
 * sends a name used as a value to use() at once. An application waits on the stack for its ")",
 * when close() knows how many arguments it got. Both report through add(), which caps the list,
 * and share reported_ to name an undeclared word once.
 */
#include "lint/static_checks.h"

#include <algorithm>
#include <set>
#include <string>

#include "frontend/lexer.h"
#include "lint/declarations.h"

namespace velor {

namespace {

// Keywords that may stand where a fact name does. Their arguments are still checked one by one,
// but their number is not, since token() gives them an Other frame.
bool is_fact_keyword(Tok k) {
  switch (k) {
    case Tok::IKNOWS: case Tok::WITNESS: case Tok::REQUEST: case Tok::SREQUEST:
    case Tok::WREQUEST: case Tok::SECRET: case Tok::GIVES: case Tok::CONTAINS:
    case Tok::NOT: case Tok::LEQ: case Tok::STATE:
      return true;
    default:
      return false;
  }
}

// Nested applications of these names get an Operator frame, which close() skips: their argument
// count is not held against the signature.
bool is_operator(std::string_view name) {
  return name == "pair" || name == "crypt" || name == "scrypt" || name == "inv" ||
         name == "apply" || name == "exp" || name == "xor";
}

// The names every specification may use without declaring them.
bool predeclared(std::string_view name) {
  return name == "i" || name == "true" || name == "false" || name == "start";
}

// Types that a value created fresh cannot have: the translation abstracts
// fresh nonces and keys only.
bool never_fresh(std::string_view type) {
  // The "set(" prefix covers sets of whatever element type. It matches "set (agent)" too, because
  // the type is the joined token texts, without blanks. A type shorter than four characters is
  // fine, as substr clamps.
  return type == "agent" || type == "nat" || type == "bool" || type == "protocol_id" ||
         type == "message" || type == "hash_func" || type == "function" ||
         type.substr(0, 4) == "set(" || type == "set";
}

// Types that the key of an encryption cannot have.
bool never_key(std::string_view type) {
  // Unlike never_fresh, this includes text: a nonce may be created fresh, yet it is no key.
  return type == "agent" || type == "nat" || type == "bool" || type == "protocol_id" ||
         type == "text";
}

// Fact and Function frames have their arguments counted against the signature. Operator marks
// where a crypt or scrypt key can stand. Other only keeps the parentheses balanced and the commas
// with their owner.
enum class Frame { Fact, Function, Operator, Other };

struct Open {
  Frame frame = Frame::Other;
  Token head;
  // Starts at 1 and grows with each comma directly inside the parentheses: f(a,g(b,c)) ends with 2
  // for f and 2 for g.
  size_t arguments = 1;
};

class Checker {
 public:
  explicit Checker(std::string_view text) : text_(text), decl_(read_declarations(text)) {
    for (const auto& [name, d] : decl_.symbols) {
      if (d.result == "fact") facts_.push_back(name);
    }
    for (const auto& [name, d] : decl_.types) typed_.push_back(name);
    // The predeclared names are offered as suggestions too, although they may have no entry in
    // decl_.types.
    for (const char* name : {"i", "true", "false", "start"}) typed_.push_back(name);
    // In name order, so that the closest of equally close names is always the same.
    std::sort(facts_.begin(), facts_.end());
    std::sort(typed_.begin(), typed_.end());
  }

  std::vector<Diagnostic> run() {
    // One pass over the tokens with a window of three: the one before, the
    // one looked at, the one after.
    Lexer lexer(text_);
    // END stands for no section yet, so tokens ahead of the first section header are passed over.
    Tok section = Tok::END;
    Token before, t = lexer.next();
    while (t.kind != Tok::END) {
      const Token next = lexer.next();
      if (is_section(t.kind)) {
        section = t.kind;
        stack_.clear();
        in_exists_ = false;
      } else if (section == Tok::INITS || section == Tok::RULES) {
        token(before.kind, t, next);
      }
      before = t;
      t = next;
    }
    if (dropped_ > 0) {
      // Pushed directly, since add() would only count it once the list is full. With 53 problems,
      // 50 are kept and this entry says 3.
      problems_.push_back(Diagnostic{{}, std::to_string(dropped_) + " more problems not shown", {}});
    }
    return std::move(problems_);
  }

 private:
  void token(Tok before, const Token& t, const Token& next) {
    switch (t.kind) {
      case Tok::STEP:
      case Tok::INITSTATE:
        // A step or initial state starts with an empty stack. Otherwise a missing ")" in the one
        // before would make its facts look like nested functions.
        stack_.clear();
        in_exists_ = false;
        return;
      case Tok::EQUAL:
        stack_.push_back(Open{Frame::Other, t, 1});
        return;
      case Tok::EXISTS:
        in_exists_ = true;
        return;
      case Tok::RB:
      case Tok::REACTION:
        in_exists_ = false;
        return;
      case Tok::COMMA:
        // The comma belongs to the innermost open frame; outside parentheses, as between exists
        // variables, it counts for nothing.
        if (!stack_.empty()) ++stack_.back().arguments;
        return;
      case Tok::RP:
        if (!stack_.empty()) {
          // close() reads the frame by reference, so the pop has to come after it. A ")" with
          // nothing open is ignored.
          close(stack_.back());
          stack_.pop_back();
        }
        return;
      default:
        break;
    }
    const bool applied = next.kind == Tok::LP;
    if (is_fact_keyword(t.kind)) {
      if (applied) {
        stack_.push_back(Open{Frame::Other, t, 1});
        // The frame is pushed at the name, so the "(" that comes next must not push a second one;
        // skip_lp_ makes the LP branch swallow it.
        skip_lp_ = true;
      }
      return;
    }
    if (t.kind == Tok::LP) {
      if (skip_lp_) {
        skip_lp_ = false;
      } else {
        stack_.push_back(Open{Frame::Other, t, 1});
      }
      return;
    }
    if (t.kind != Tok::CONST && t.kind != Tok::VAR) return;
    // The names of steps and initial states are no uses.
    if (before == Tok::STEP || before == Tok::INITSTATE) {
      if (applied) {
        stack_.push_back(Open{Frame::Other, t, 1});
        skip_lp_ = true;
      }
      return;
    }
    if (applied && t.kind == Tok::CONST) {
      Frame f = Frame::Function;
      // Only an application outside all parentheses and outside an exists list is a fact. In
      // p(f(a),crypt(k,m)), p is a Fact, f a Function and crypt an Operator.
      if (stack_.empty() && !in_exists_) {
        f = Frame::Fact;
      } else if (is_operator(t.text)) {
        f = Frame::Operator;
      }
      stack_.push_back(Open{f, t, 1});
      skip_lp_ = true;
      return;
    }
    // An applied variable comes here as well: it is checked as a value, and its "(" then opens a
    // plain Other frame.
    use(t, next);
  }

  // A constant or variable used as a value.
  void use(const Token& t, const Token& next) {
    const auto d = decl_.types.find(t.text);
    if (d == decl_.types.end()) {
      const std::string name(t.text);
      // The insert both tests and records the name, so later uses of the same undeclared name are
      // silent. Predeclared names leave before being recorded.
      if (predeclared(name) || !reported_.insert(name).second) return;
      Diagnostic p;
      p.pos = SourcePos{t.line, t.column};
      const std::string close = closest_name(name, typed_);
      p.message = std::string(t.kind == Tok::VAR ? "variable " : "constant ") + name +
                  " is not declared in section types";
      if (!close.empty()) {
        p.message += "; did you mean " + close + "?";
        // The lookup can fail, because the suggestion may be a predeclared name such as true,
        // which has no declaration to quote.
        if (const auto c = decl_.types.find(close); c != decl_.types.end()) {
          p.notes.push_back(declared_at(c->second.pos, close));
        }
      }
      p.warning = true;
      p.notes.push_back("declare it in section types, e.g. " + name + " : " +
                        guessed_type(next) + ", or write a declared name");
      add(std::move(p));
      return;
    }
    const std::string& type = d->second.type;
    if (!never_fresh(type) && !never_key(type)) return;
    const std::string name(t.text);
    // The empty stack limits this to the fresh names themselves, leaving out names inside
    // parentheses in the exists list.
    if (in_exists_ && stack_.empty() && never_fresh(type)) {
      Diagnostic p;
      p.pos = SourcePos{t.line, t.column};
      p.message = name + " is created fresh (exists " + name + ") but declared " + type;
      p.notes.push_back(declared_at(d->second.pos, name));
      p.notes.push_back("a fresh value is a nonce or a key: declare " + name + " : text (a nonce), " +
                        name + " : symmetric_key or " + name + " : public_key");
      add(std::move(p));
      return;
    }
    // The key is the first argument, so the count must still be 1. In crypt(A,m) A is tested and m
    // is not; in crypt(pk(A),m) the innermost frame is pk's, so A passes.
    if (!stack_.empty() && stack_.back().frame == Frame::Operator && stack_.back().arguments == 1 &&
        (stack_.back().head.text == "crypt" || stack_.back().head.text == "scrypt") &&
        never_key(type)) {
      const bool sym = stack_.back().head.text == "scrypt";
      Diagnostic p;
      p.warning = true;
      p.pos = SourcePos{t.line, t.column};
      p.message = name + " is the key of " + std::string(stack_.back().head.text) +
                  " but declared " + type;
      p.notes.push_back(declared_at(d->second.pos, name));
      p.notes.push_back(sym ? "the key of scrypt is a symmetric_key: declare " + name +
                                  " : symmetric_key, or encrypt under a key the agents share"
                            : "the key of crypt is a public_key or inv of one: declare " + name +
                                  " : public_key, or write the agent's key, e.g. pk(" + name + ")");
      add(std::move(p));
    }
  }

  // The end of an application: its number of arguments against the
  // signature.
  void close(const Open& o) {
    if (o.frame != Frame::Fact && o.frame != Frame::Function) return;
    const auto s = decl_.symbols.find(o.head.text);
    if (s != decl_.symbols.end() && s->second.arguments.size() == o.arguments) return;
    const std::string name(o.head.text);
    const SourcePos pos{o.head.line, o.head.column};
    if (s == decl_.symbols.end()) {
      // An undeclared function is let through. An undeclared fact is reported only when the
      // signature declares some fact, as otherwise there is nothing to compare with.
      if (o.frame != Frame::Fact || !decl_.has_signature_facts) return;
      // The added "(" keeps fact names apart from the value names that use() records in the same
      // set, so one does not silence the other.
      if (!reported_.insert(name + "(").second) return;
      Diagnostic p;
      p.pos = pos;
      p.message = "fact " + name + " is not declared in the signature";
      const std::string close = closest_name(name, facts_);
      if (!close.empty()) {
        p.message += "; did you mean " + close + "?";
        // at() throws on a missing key, so this relies on closest_name answering with an entry of
        // facts_, whose names are keys of decl_.symbols.
        p.notes.push_back(declared_at(decl_.symbols.at(close).pos, close));
        p.notes.push_back("write " + shape(decl_.symbols.at(close)) + ", or declare " + name +
                          " in section signature");
      } else {
        p.notes.push_back("declare it in section signature, e.g. " + name + " : " +
                          std::string(o.arguments > 1 ? "agent * ... -> fact" : "agent -> fact") +
                          " (one type per argument)");
      }
      add(std::move(p));
      return;
    }
    const SymbolDeclaration& d = s->second;
    if (d.arguments.size() == o.arguments) return;
    Diagnostic p;
    // A wrong count is a warning for a function but an error for a fact. It is reported at each
    // use, without going through reported_.
    p.warning = o.frame != Frame::Fact;
    p.pos = pos;
    p.message = std::string(o.frame == Frame::Fact ? "fact " : "function ") + name + " is given " +
                count(o.arguments) + ", but the signature declares " +
                std::to_string(d.arguments.size());
    p.notes.push_back(declared_at(d.pos, name));
    p.notes.push_back("write " + shape(d) + ": one argument per declared type");
    add(std::move(p));
  }

  static std::string count(size_t n) {
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
  }

  static std::string shape(const SymbolDeclaration& d) {
    std::string s = d.name + "(";
    for (size_t k = 0; k < d.arguments.size(); ++k) s += (k ? ", " : "") + d.arguments[k];
    return s + ")";
  }

  // "NAME is declared at line L: <that line>".
  std::string declared_at(SourcePos pos, const std::string& name) const {
    std::string_view line;
    size_t at = 0;
    for (int l = 1; l < pos.line && at != std::string_view::npos; ++l) {
      at = text_.find('\n', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at != std::string_view::npos) {
      const size_t nl = text_.find('\n', at);
      line = text_.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return name + " is declared at line " + std::to_string(pos.line) + ": " + escape_bytes(line);
  }

  std::string guessed_type(const Token&) const {
    if (in_exists_ && stack_.empty()) return "text";
    // The same first-argument test as in use(), so the suggested type fits the place where the
    // name stands.
    if (!stack_.empty() && stack_.back().frame == Frame::Operator && stack_.back().arguments == 1) {
      if (stack_.back().head.text == "scrypt") return "symmetric_key";
      if (stack_.back().head.text == "crypt") return "public_key";
    }
    return "TYPE";
  }

  void add(Diagnostic p) {
    if (problems_.size() < kMaxProblems) {
      problems_.push_back(std::move(p));
    } else {
      ++dropped_;
    }
  }

  // A view, not a copy: the text has to outlive the checker.
  std::string_view text_;
  Declarations decl_;
  std::vector<std::string> facts_, typed_;
  std::vector<Open> stack_;
  bool in_exists_ = false;
  bool skip_lp_ = false;
  std::set<std::string> reported_;
  std::vector<Diagnostic> problems_;
  size_t dropped_ = 0;
};

}  // namespace

// One Checker serves one call, since run() moves its problem list out.
std::vector<Diagnostic> static_problems(std::string_view text) { return Checker(text).run(); }

}  // namespace velor
