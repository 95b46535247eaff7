// Facts, conditions, parsed steps and initial states, and the rule forms the
// translation passes between its stages.
#ifndef VELOR_CORE_MODEL_H_
#define VELOR_CORE_MODEL_H_

#include <string>
#include <utility>
#include <vector>

#include "core/term.h"

namespace velor {

// The two translations: the normal one and the proof-mode one (--prouve),
// which keeps more of the sessions' failures and explores more.
enum class Mode { Normal, Proof };

// An ordered sequence of (variable, term) pairs; whoever applies it uses the
// first pair for a variable.
using Subst = std::vector<std::pair<Term, Term>>;

// Payload of a W fact: a named fact held as (number, Pair([Const name; args])).
struct WFact {
  int number = 0;
  Term term;
  friend bool operator==(const WFact&, const WFact&) = default;
};

struct WitnessFact {
  Term a, b, term;
  friend bool operator==(const WitnessFact&, const WitnessFact&) = default;
};

struct RequestFact {
  Term a, b;
  bool weak = false;
  Term term;
  friend bool operator==(const RequestFact&, const RequestFact&) = default;
};

// Payload of a Secret fact: (term, label, set, members).
struct Secret {
  Term term, label, set;
  std::vector<Term> members;
  friend bool operator==(const Secret&, const Secret&) = default;
};

struct ContainsFact {
  Term element, set;
  friend bool operator==(const ContainsFact&, const ContainsFact&) = default;
};

enum class FactKind { W, I, Witness, Request, Secret, Gives, Contains };

// One parsed fact; only the field of its kind is meaningful.
struct Fact {
  FactKind kind = FactKind::W;
  WFact w;              // W
  Term t;               // I (the Pair of its arguments), Gives
  WitnessFact witness;  // Witness
  RequestFact request;  // Request
  Secret secret;        // Secret
  ContainsFact contains;  // Contains
};

enum class CondKind { Equal, NotEqual, AbstractedBy, ContainsCond, ContainsGroup };

// A condition. Equal/NotEqual/AbstractedBy use a and b; ContainsCond uses
// a (element) and b (set); ContainsGroup uses elements and b (set).
struct Condition {
  CondKind kind = CondKind::Equal;
  Term a, b;
  std::vector<Term> elements;
  friend bool operator==(const Condition&, const Condition&) = default;
};

// The IF state: the facts of one side grouped by kind, each in text order.
struct TermIF {
  std::vector<WFact> states;
  std::vector<Term> iknows;
  std::vector<WitnessFact> witness;
  std::vector<RequestFact> request;
  std::vector<Secret> secret;
  std::vector<Term> gives;
  std::vector<ContainsFact> contains;
  friend bool operator==(const TermIF&, const TermIF&) = default;
};

// A parsed rule (stepIF).
struct StepIF {
  std::vector<WFact> lstates;
  std::vector<Term> lknows;
  std::vector<Condition> exists;
  TermIF rhs;
  friend bool operator==(const StepIF&, const StepIF&) = default;
};

// A parsed initial state.
struct InitialState {
  std::vector<Term> iknows;  // I payloads
  std::vector<WFact> states;
  std::vector<Secret> secrets;
  friend bool operator==(const InitialState&, const InitialState&) = default;
};

struct ParseReturn {
  std::vector<StepIF> steps;
  std::vector<InitialState> inits;
  // The contains facts of all initial states as (element, set): the last
  // initial state's first, each state's in text order.
  std::vector<ContainsFact> contains_facts;
};

// Step rule: ((state facts, received terms, exists clauses),
//             (state facts, sent terms, secret facts)).
struct StepRule {
  struct Left {
    std::vector<WFact> states;
    std::vector<Term> received;
    std::vector<Condition> exists;
    friend bool operator==(const Left&, const Left&) = default;
  } left;
  struct Right {
    std::vector<WFact> states;
    std::vector<Term> sent;
    std::vector<Secret> secrets;
    friend bool operator==(const Right&, const Right&) = default;
  } right;
  friend bool operator==(const StepRule&, const StepRule&) = default;
};

// Session rule: ((state term, message term, exists clauses),
//                (state term, message term, secret facts)).
struct SessionRule {
  Term lstate, lmsg;
  std::vector<Condition> exists;
  Term rstate, rmsg;
  std::vector<Secret> secrets;
  friend bool operator==(const SessionRule&, const SessionRule&) = default;
};

// Final rule: ((left term, conditions), (right term, secret facts)).
struct FinalRule {
  Term left;
  std::vector<Condition> conditions;
  Term right;
  std::vector<Secret> secrets;
  friend bool operator==(const FinalRule&, const FinalRule&) = default;
};

// One simulated run: fired rules (instantiated, firing order), sent messages
// (newest first) and the plain rules (firing order).
struct Execution {
  std::vector<SessionRule> fired;
  std::vector<Term> sent;
  std::vector<SessionRule> plain;
  friend bool operator==(const Execution&, const Execution&) = default;
};

struct SecretRule {
  int index = 0;
  std::vector<Secret> secrets;
  friend bool operator==(const SecretRule&, const SecretRule&) = default;
};

// What the translation hands to the automata and the output writer.
struct TranslationResult {
  std::vector<FinalRule> rewrite_rules;
  std::vector<Term> initial_state_terms;
  std::vector<std::pair<std::string, int>> signature;
  std::vector<Term> all_variables;
  std::vector<Term> all_constants;
  std::vector<Term> prior_terms;
  std::vector<SecretRule> secret_rules;
  std::vector<Term> initial_configuration;
};

// Where a construct starts in the specification text (1-based; 0 when not
// known).
struct SourcePos {
  int line = 0;
  int column = 0;
};

// A named construct of the text: a step or an initial state, with the
// positions of its state facts (initial states only), in text order.
struct NamedSource {
  std::string name;
  SourcePos pos;
  std::vector<SourcePos> state_fact_pos;
};

// The construct the grammar refused, where it is and what encloses it
// ("step step_1", "initial state init1", "section types").
struct Refusal {
  bool noted = false;
  std::string construct;
  SourcePos pos;
  std::string within;
};

// The side table the parser keeps beside its values when asked to: the names
// of the steps of the rules section and of the initial states, in text
// order, and the refusal that ended the parse, if any.
struct SourceInfo {
  std::vector<NamedSource> steps;
  std::vector<NamedSource> inits;
  Refusal refusal;
  // What encloses the token of a syntax error ("step step_1", ...).
  std::string syntax_within;
};

// What the pipeline hands out on the way, for explanations. Each stage that
// fills a field does so as soon as the value exists, so a failure leaves the
// values of the stages before it.
struct PipelineTrace {
  std::vector<StepRule> normalised;     // the step rules, one per step
  std::vector<StepRule> prepared;       // after silent-step merging
  std::vector<WFact> initial_facts;     // state facts of the first initial state
  std::vector<Term> initial_knowledge;  // its intruder knowledge
  bool assembled = false;               // the session rules are known
  std::vector<SessionRule> session_rules;
  std::vector<SessionRule> initial_session_rules;
  bool simulated = false;               // the executions are known
  std::vector<Execution> executions;
  long chosen = -1;                     // index of the execution kept
  std::vector<Term> protected_messages; // the chosen execution's, newest first
  std::vector<Term> agents;
};

// The observer an explaining run attaches to its RunContext. A run without
// one behaves exactly as a run with one; only these tables are filled.
struct RunObserver {
  SourceInfo source;
  PipelineTrace pipeline;
};

}  // namespace velor

#endif  // VELOR_CORE_MODEL_H_
