/*
 * Prepares the initial state facts in two steps that are meant to be chained. The first replaces
 * variables by dummy constants where their type has one, normalises the other arguments and then
 * protects them all; the second rebuilds each fact's Pair as a state term with a start message as
 * its last argument. Both reject a fact that is no non-empty Pair through checked_items, and both
 * register symbols in the RunContext on the way.
 */
#include "translator/initial_state.h"

#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/render.h"
#include "core/sentinel_names.h"
#include "translator/protection.h"
#include "translator/term_normalisation.h"

namespace velor {

namespace {

// The operation names the caller in the error text. The check for an empty Pair is what lets
// callers read items[0] and start from the second item.
std::span<const Term> checked_items(const TermStore& s, const WFact& f,
                                    const char* operation) {
  if (s.kind(f.term) != Kind::Pair || s.children(f.term).empty()) {
    throw failure(std::string("Error in function ") + operation);
  }
  return s.children(f.term);
}

}  // namespace

// The invalid Term{} tells the caller to fall back on normalisation. The kind is tested before the
// name is read, so compound types leave at once.
Term dummy_constant_for(RunContext& ctx, Term type) {
  TermStore& s = ctx.terms;
  if (s.kind(type) != Kind::Const) return Term{};
  const std::string& n = s.name(type);
  std::string_view d;
  if (n == "agent") d = "dummy_agent";
  else if (n == "bool") d = "dummy_bool";
  else if (n == "function" || n == "hash_func") d = "dummy_function";
  else if (n == "message") d = "dummy_message";
  else if (n == "nat") d = "dummy_nat";
  else if (n == "public_key") d = "dummy_pk";
  else if (n == "symmetric_key") d = "dummy_sk";
  else if (n == "text") d = "dummy_text";
  else return Term{};
  return s.cst(d);
}

std::vector<WFact> simplify_initial_state_when_there_are_variables(
    RunContext& ctx, const std::vector<WFact>& facts, const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  // Replacement, facts first to last.
  std::vector<std::vector<Term>> replaced;
  replaced.reserve(facts.size());
  for (const WFact& f : facts) {
    auto items = checked_items(s, f, "simplify_initial_state_when_there_are_variables");
    std::vector<Term> out(items.begin(), items.end());
    // Item 0 is the state symbol, so both this loop and the protecting one start at 1.
    for (size_t i = 1; i < out.size(); ++i) {
      Term a = out[i];
      Term dummy;
      Term type;
      if (s.kind(a) == Kind::Var) {
        type = ctx.type_table.type_of(a);
        dummy = dummy_constant_for(ctx, type);
      }
      // The dummy stays invalid for a term that is no variable and for a variable whose type has
      // none, so both take the normalising branch.
      if (dummy.valid()) {
        ctx.type_table.add(type, dummy);
        ctx.translation.operator_signature.push_front_unique({s.name(dummy), 0});
        ctx.translation.used_constants.push_front_unique(dummy);
        out[i] = dummy;
      } else {
        out[i] = normalise_term(ctx, a, known);
      }
    }
    replaced.push_back(std::move(out));
  }
  // Protection, facts last to first: each fact is protected once all the
  // facts after it are done.
  const Term agent = s.cst(kInitialStateAgent);
  // Sized up front, so that each slot can be filled by index while k runs downwards.
  std::vector<WFact> result(facts.size());
  for (size_t k = facts.size(); k-- > 0;) {
    std::vector<Term>& items = replaced[k];
    for (size_t i = 1; i < items.size(); ++i) {
      items[i] = protect_term(ctx, items[i], agent, ForeignFresh::Keep);
    }
    result[k] = WFact{facts[k].number, s.pair(items)};
  }
  return result;
}

std::vector<Term> update_and_transform_initial_state(RunContext& ctx,
                                                     const std::vector<WFact>& facts) {
  TermStore& s = ctx.terms;
  const Term start = s.iknows(s.unary(Kind::Text, s.cst("start")));
  std::vector<Term> out;
  out.reserve(facts.size());
  for (const WFact& f : facts) {
    auto items = checked_items(s, f, "update_and_transform_initial_state");
    // The start message takes the place of the symbol in the count: pair(s, a1, a2) has 3 items
    // and becomes s(a1, a2, start), so s is registered with arity 3.
    ctx.translation.operator_signature.push_front_unique(
        {str_term(s, items[0]), static_cast<int>(items.size())});
    std::vector<Term> args(items.begin() + 1, items.end());
    args.push_back(start);
    out.push_back(s.state_fact(items[0], args));
  }
  return out;
}

}  // namespace velor
