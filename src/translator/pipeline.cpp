/*
 * Runs the translation from a parsed specification to a TranslationResult. Steps become step
 * rules, which are normalised, merged, relabelled, rid of compound types and assembled into
 * session rules. A simulated session then yields an execution that fires as many rules as there
 * are, and its rules and messages are protected and joined by the intruder's rules. The stages
 * pass data through the RunContext as well as through their results, so their order matters: the
 * used constants and the signature are gathered on the way and copied out at the end.
 */
#include "translator/pipeline.h"


#include "core/failure.h"
#include "frontend/parser.h"
#include "core/contains_groups.h"
#include "core/sentinel_names.h"
#include "queries/step_conversion.h"
#include "core/utilities.h"
#include "simulator/simulator.h"
#include "translator/abstraction.h"
#include "translator/additional_rules.h"
#include "translator/assembly.h"
#include "translator/compound_types.h"
#include "translator/contains.h"
#include "translator/initial_matching.h"
#include "translator/initial_state.h"
#include "translator/prior_terms.h"
#include "translator/protection.h"
#include "translator/relabelling.h"
#include "translator/secrets.h"
#include "translator/silent_steps.h"
#include "translator/step_normalisation.h"
#include "translator/substitution.h"
#include "translator/term_normalisation.h"

namespace velor {

// An execution is complete when it fired as many rules as there are; the first such one in list
// order wins. The returned reference points into the given vector, which must outlive it.
const Execution& first_complete_execution(const std::vector<Execution>& executions,
                                        size_t rule_count) {
  for (const Execution& e : executions) {
    if (e.fired.size() == rule_count) return e;
  }
  throw Failure(FailureKind::SomeRulesAreNotExecutable);
}

// Walks bare paths of rule numbers and builds an Execution only for the chosen one. The index,
// which may be null, receives the number of paths passed over before it: 2 when the third path is
// the first full one. It is left untouched when the search throws.
Execution first_complete_execution(const ExecutionTree& executions,
                                 const std::vector<SessionRule>& rules, size_t rule_count,
                                 long* index) {
  long at = 0;
  std::vector<uint32_t> found;
  bool any = false;
  executions.for_each_execution([&](const std::vector<uint32_t>& path) {
    if (path.size() == rule_count) {
      found = path;
      any = true;
      // Returning false ends the walk, so `at` keeps the position of the path found.
      return false;
    }
    ++at;
    return true;
  });
  if (!any) throw Failure(FailureKind::SomeRulesAreNotExecutable);
  if (index) *index = at;
  return executions.execution(found, rules);
}

// Of equal entries the last one stays: {a, b, a} gives {b, a}, because the final a is inserted
// first and the earlier one is then refused.
std::vector<std::pair<std::string, int>> simplify_list(
    const std::vector<std::pair<std::string, int>>& s) {
  // Walking from the back, the first occurrence met is the last one; putting
  // each in front keeps the order.
  FrontSet<std::pair<std::string, int>, SignatureHash> kept;
  for (auto it = s.rbegin(); it != s.rend(); ++it) kept.push_front_unique(*it);
  return kept.items();
}

namespace {

// The trace of an explaining run, or null.
PipelineTrace* trace_of(RunContext& ctx) {
  return ctx.observer ? &ctx.observer->pipeline : nullptr;
}

// Tells the observer, if any, of a stage for as long as it lives.
class ObservedStage {
 public:
  // A null observer is allowed and turns both reports off. Since the end is reported by the
  // destructor, it is also reported when the stage leaves by an exception.
  ObservedStage(StageObserver* observer, PipelineStage stage)
      : observer_(observer), stage_(stage) {
    if (observer_) observer_->stage_started(stage_);
  }
  ~ObservedStage() {
    if (observer_) observer_->stage_ended(stage_);
  }
  // A copy would report the end of the same stage a second time.
  ObservedStage(const ObservedStage&) = delete;
  ObservedStage& operator=(const ObservedStage&) = delete;

 private:
  StageObserver* observer_;
  PipelineStage stage_;
};

// The pipeline on `p`; `owned`, when given, is p itself, whose steps are
// released once they have become step rules. Every stage's rules are
// released once the next stage has its own.
TranslationResult translate(RunContext& ctx, const ParseReturn& p, ParseReturn* owned,
                            Mode mode, StageObserver* stages) {
  TermStore& s = ctx.terms;
  const bool proof = mode == Mode::Proof;
  const Term outside = s.cst(kOutsideAgent);

  // Steps become step rules.
  std::vector<StepRule> steps;
  steps.reserve(p.steps.size());
  // Between the stages, and every few thousand steps, the bounds of a
  // program that runs the translation in process are looked at.
  for (const StepIF& st : p.steps) {
    steps.push_back(proof ? transform_step_if_proof_mode(ctx, st) : transform_step_if(ctx, st));
    if (steps.size() % 4096 == 0) ctx.poll_bounds();
  }
  // Swapping with an empty vector gives the storage back, which clear() would not do. With an
  // owned p, p.steps is empty from here on, so later stages may read only its other fields, such
  // as contains_facts.
  if (owned) std::vector<StepIF>().swap(owned->steps);
  ctx.type_table.add(s.cst("text"), s.cst("nil"));
  if (proof) ctx.type_table.add(ctx.message, s.cst("Vunk"));

  // One state fact per side, last state argument dropped, first initial
  // state only.
  ctx.poll_bounds();
  NormalisedSpec r = remove_in_state(ctx, std::move(steps), p.inits, mode);
  std::vector<StepRule>().swap(steps);
  ctx.poll_bounds();
  PipelineTrace* trace = trace_of(ctx);
  if (trace) {
    trace->normalised = r.rules;
    trace->initial_facts = get_first(r.inits).states;
    trace->initial_knowledge = get_first(r.inits).iknows;
  }

  // Rule preparation.
  std::vector<StepRule> rules = merge_silent_steps(ctx, r.rules, r.rules);
  if (trace) trace->prepared = rules;
  // Only the rules are released; r.inits is still read for the matching and the initial
  // configuration.
  std::vector<StepRule>().swap(r.rules);
  ctx.poll_bounds();
  rules = relabel_the_entire_trs(ctx, rules);
  ctx.poll_bounds();
  substitute_compound_types(ctx, rules);
  ctx.poll_bounds();
  rules = propagate_function_symbols(ctx, rules);
  ctx.poll_bounds();

  const InitialState& first = get_first(r.inits);
  const std::vector<Term>& knowledge = first.iknows;
  const std::vector<WFact>& state_facts = first.states;
  const InitialKnowledge known(knowledge);

  // This needs the rules in their final form, after the substitution and propagation above, and
  // must come before they are released below.
  InitialMatches initial = find_a_unifiable_rule_for_each(ctx, state_facts, rules, known);
  ctx.poll_bounds();

  std::vector<SessionRule> session_rules = assemble_session_rules(ctx, rules, known);
  std::vector<StepRule>().swap(rules);
  ctx.poll_bounds();

  // fix_the_contains treats an empty list of groups as an internal error, so a specification
  // without contains facts has to skip this block.
  if (!p.contains_facts.empty()) {
    std::vector<Condition> facts;
    facts.reserve(p.contains_facts.size());
    for (const ContainsFact& c : p.contains_facts) {
      facts.push_back(Condition{CondKind::ContainsCond, c.element, c.set, {}});
    }
    std::vector<Condition> groups =
        fix_the_contains(ctx, initial.substitutions, group_contains(facts));
    auto [a, b] = update_secret_agents(ctx, session_rules, initial.session_rules, groups);
    session_rules = std::move(a);
    initial.session_rules = std::move(b);
  }

  // One honest session.
  std::vector<Term> start_states;
  start_states.reserve(initial.session_rules.size());
  // Equal session rules were already merged by the matching, so there may be fewer start states
  // than initial state facts.
  for (const SessionRule& sr : initial.session_rules) start_states.push_back(sr.lstate);
  if (trace) {
    trace->assembled = true;
    trace->session_rules = session_rules;
    trace->initial_session_rules = initial.session_rules;
  }
  // The lambda confines the observed stage to the simulation: the end is reported as soon as the
  // tree is returned, before an execution is chosen.
  const ExecutionTree executions = [&] {
    ObservedStage observed(stages, PipelineStage::SessionSimulation);
    return simulate_sessions(ctx, session_rules, {s.iknows(s.cst("start"))}, start_states, mode);
  }();
  if (trace) {
    trace->simulated = true;
    trace->executions = executions.all(session_rules);
  }
  // The length asked for is the number of all session rules, so if no path reaches it, for
  // instance because one rule can never fire, this throws SomeRulesAreNotExecutable.
  const Execution chosen = first_complete_execution(
      executions, session_rules, session_rules.size(), trace ? &trace->chosen : nullptr);

  // Protect, fold, and build the intruder's additional rules.
  ctx.poll_bounds();
  // From here on the protocol consists of the rules as fired in the chosen execution, no longer of
  // session_rules.
  std::vector<FinalRule> protocol = transform_for_timbuk(ctx, protect_trs(ctx, chosen.fired));
  std::vector<Term> initial_state_terms = update_and_transform_initial_state(
      ctx, simplify_initial_state_when_there_are_variables(ctx, state_facts, known));

  std::vector<Term> protected_messages;
  protected_messages.reserve(chosen.sent.size());
  for (Term m : chosen.sent) {
    // Sent messages hide foreign fresh values, whereas the initial knowledge and the prior terms
    // below keep them.
    protected_messages.push_back(protect_term(ctx, m, outside, ForeignFresh::Hide));
  }
  if (trace) trace->protected_messages = protected_messages;
  std::vector<FinalRule> additional =
      remove_duplicates(construct_additional_rules(ctx, s.pair(protected_messages)));
  // Appended after the duplicates are removed, so this rule is not compared with the others.
  if (ctx.translation.exp_used) additional.push_back(exponent_commutation_rule(ctx));

  std::vector<Term> configuration;
  configuration.reserve(knowledge.size() + initial_state_terms.size());
  for (Term k : knowledge) {
    Term n = normalise_term(ctx, k, known);
    configuration.push_back(protect_term(ctx, n, outside, ForeignFresh::Keep));
  }
  configuration.insert(configuration.end(), initial_state_terms.begin(),
                       initial_state_terms.end());

  // Built from the protocol rules alone, before the intruder's rules join them and before they are
  // moved into the result.
  std::vector<SecretRule> secrets = construct_secret_terms(protocol);
  if (secrets.empty()) throw Failure(FailureKind::NoSecretToCheck);

  // Prior terms: the agents in front of the initial terms, instantiated for
  // the agents, constants first, protected.
  std::vector<Term> agents;
  if (ctx.options.two_agents_only) {
    agents = {s.cst("a"), s.cst("i")};
    // Both agents are given states, so both are declared, even when no term
    // of the specification mentions them.
    ctx.translation.operator_signature.push_front_unique({"a", 0});
    ctx.translation.operator_signature.push_front_unique({"i", 0});
  } else {
    // Read this late, the used constants include the dummies registered while the initial state
    // was simplified.
    agents = agents_among(ctx, ctx.translation.used_constants.items());
  }
  if (trace) trace->agents = agents;
  std::vector<Term> initial_terms = agents;
  for (Term t : ctx.translation.initial_terms) initial_terms.push_back(t);
  std::vector<Term> prior =
      order_prior_terms(ctx, initialize_terms_to_add_in_prior(ctx, initial_terms, agents));
  for (Term& t : prior) {
    // Keys and nonces go into the prior list unprotected; every other term is protected in its
    // place, which leaves the order unchanged.
    if (!is_key_or_nonce(s.kind(t))) t = protect_term(ctx, t, outside, ForeignFresh::Keep);
  }

  if (!proof) ctx.flush_out();

  TranslationResult result;
  // The rules are listed as protocol, additional, projection. The protocol vector is not usable
  // after this move.
  result.rewrite_rules = std::move(protocol);
  result.rewrite_rules.insert(result.rewrite_rules.end(), additional.begin(),
                              additional.end());
  // This is the last call given ctx, and it comes before the signature, variables and constants
  // are copied, so anything it registers is still included.
  for (FinalRule& fr : projection_rules(ctx)) {
    result.rewrite_rules.push_back(std::move(fr));
  }
  // The configuration already holds its own copies of these terms, so the vector can be moved.
  result.initial_state_terms = std::move(initial_state_terms);
  // The registry holds every declaration once, which simplify_list would
  // leave as it is.
  result.signature = ctx.translation.operator_signature.items();
  result.all_variables = ctx.translation.used_variables.items();
  result.all_constants = ctx.translation.used_constants.items();
  result.prior_terms = std::move(prior);
  result.secret_rules = std::move(secrets);
  result.initial_configuration = std::move(configuration);
  return result;
}

}  // namespace

TranslationResult translate_parsed(RunContext& ctx, const ParseReturn& p, Mode mode,
                                   StageObserver* stages) {
  return translate(ctx, p, nullptr, mode, stages);
}

// The parameter has a name and is thus an lvalue here, so both arguments denote the caller's
// object. That object loses its steps, even when a later stage throws.
TranslationResult translate_parsed(RunContext& ctx, ParseReturn&& p, Mode mode,
                                   StageObserver* stages) {
  return translate(ctx, p, &p, mode, stages);
}

TranslationResult translate_text(RunContext& ctx, std::string_view text,
                                 Mode mode) {
  return translate_parsed(ctx, parse_specification(ctx, text), mode);
}

}  // namespace velor
