// A completion-tool input as velor-check holds it: the signature, the
// rewrite rules, the initial automaton, the approximation's normalisation
// rules and the secrecy properties, each with the position it was read at.
#ifndef VELOR_CHECK_TIMBUK_H_
#define VELOR_CHECK_TIMBUK_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace velor::check {

// A place in the input text (1-based; 0 when unknown).
struct TextPos {
  int line = 0;
  int column = 0;
};

// What a leaf or inner node of a term names.
enum class NodeKind : uint8_t {
  Symbol,    // a declared operator, applied to as many terms as its arity
  Variable,  // a name of the Vars line
  State,     // a state name (transitions and approximation rules only)
};

// Terms are trees in one arena; a term is the index of its root node.
using TermId = int32_t;

struct TermNode {
  NodeKind kind = NodeKind::Symbol;
  int32_t name = 0;  // symbol, variable or state number
  std::vector<TermId> args;
};

class TermArena {
 public:
  TermId add(NodeKind kind, int32_t name, std::vector<TermId> args) {
    nodes_.push_back(TermNode{kind, name, std::move(args)});
    return static_cast<TermId>(nodes_.size() - 1);
  }
  const TermNode& operator[](TermId t) const { return nodes_[static_cast<size_t>(t)]; }
  size_t size() const { return nodes_.size(); }

 private:
  std::vector<TermNode> nodes_;
};

struct RewriteRule {
  TermId lhs = -1, rhs = -1;
  TextPos pos;
};

// A flat transition f(q1, ..., qn) -> q of the initial automaton.
struct FlatTransition {
  int32_t symbol = 0;
  std::vector<int32_t> args;  // states
  int32_t target = 0;
  bool prior = false;
  TextPos pos;
};

// A name inside a normalisation rule's body: a variable (bound by the
// pattern, the pattern's target or by nothing) or a state.
struct BodyName {
  bool is_state = false;
  int32_t id = 0;  // state number, or variable number
};

// t -> x: t is a term over symbols whose leaves may also be variables and
// states (most often flat: f(x1, ..., xn)).
struct BodyTransition {
  TermId term = -1;
  BodyName target;
};

// [pattern -> target] -> [body]
struct NormalisationRule {
  TermId pattern = -1;
  BodyName target;
  std::vector<BodyTransition> body;
  TextPos pos;
};

struct PropertyItem {
  int rule = 0;        // the rewrite rule the secret belongs to
  TermId term = -1;    // secret<j><label>(t, label, set, m1, ..., mk)
  TextPos pos;
};

// The whole file. Symbols, variables and states are numbered in order of
// declaration; states created by the completion are added after these.
struct TimbukFile {
  std::string file;  // the name the input is reported under
  TermArena terms;

  std::vector<std::string> symbols;
  std::vector<int> arity;
  std::unordered_map<std::string, int32_t> symbol_index;
  std::vector<std::string> variables;
  std::unordered_map<std::string, int32_t> variable_index;
  std::vector<std::string> states;  // automaton and approximation states
  std::unordered_map<std::string, int32_t> state_index;

  std::vector<RewriteRule> rules;
  std::vector<int32_t> final_states;
  std::vector<FlatTransition> transitions;  // Prior, then Transitions
  std::vector<NormalisationRule> normalisation;
  std::vector<PropertyItem> properties;
};

// An unreadable or ill-formed input: where, and what was expected there.
class ReadError : public std::runtime_error {
 public:
  ReadError(const std::string& file, TextPos pos, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(pos.line) + ":" +
                           std::to_string(pos.column) + ": " + what),
        pos_(pos) {}
  TextPos pos() const { return pos_; }

 private:
  TextPos pos_;
};

// The term's text: symbols and variables by name, states by name.
std::string term_text(const TimbukFile& f, TermId t);

}  // namespace velor::check

#endif  // VELOR_CHECK_TIMBUK_H_
