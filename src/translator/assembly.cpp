/*
 * Turns step rules into session rules with one state term and one message term per side, and on
 * request into folded rules, where the message is the state's last argument. Both assembly entry
 * points run the same loop, which normalises a rule's states, secrets and messages and registers
 * symbols in the run context as it goes, so the order of rules and calls matters. A separate
 * function folds session rules that already exist, using only the term store. The fixed rules at
 * the end are built from variables alone.
 */
#include "translator/assembly.h"

#include <iterator>
#include <span>
#include <string>

#include "core/failure.h"
#include "core/render.h"
#include "translator/term_normalisation.h"

namespace velor {

namespace {

// The two empty braces are the conditions and the secrets: the rule applies without exists clauses
// and yields no secret fact.
FinalRule plain_rule(Term left, Term right) {
  return FinalRule{left, {}, right, {}};
}

// The items of update_states' fact, without the Pair that holds them.
std::vector<Term> updated_state_items(RunContext& ctx, const std::vector<WFact>& facts,
                                      const InitialKnowledge& known) {
  if (facts.empty()) throw failure("Error: Empty State");
  TermStore& s = ctx.terms;
  const WFact& f = facts.front();
  if (s.kind(f.term) != Kind::Pair || s.children(f.term).empty()) {
    throw failure("Error in function update_states");
  }
  auto in = s.children(f.term);
  std::vector<Term> items(in.begin(), in.end());
  // Starts at 1 because item 0 is the state symbol, which later becomes the head of the state fact
  // and must stay as it is.
  for (size_t i = 1; i < items.size(); ++i) items[i] = normalise_term(ctx, items[i], known);
  return items;
}

}  // namespace

std::vector<WFact> update_states(RunContext& ctx, const std::vector<WFact>& facts,
                                 const InitialKnowledge& known) {
  std::vector<Term> items = updated_state_items(ctx, facts, known);
  // Reading the front fact relies on the call above having thrown on an empty list.
  return {WFact{facts.front().number, ctx.terms.pair(items)}};
}

Secret update_secret(RunContext& ctx, const Secret& sec, const InitialKnowledge& known) {
  Secret out;
  out.members.reserve(sec.members.size());
  // Normalising can register terms in the context, so reordering these calls can change the order
  // of registration.
  for (Term m : sec.members) out.members.push_back(normalise_term(ctx, m, known));
  out.set = normalise_term(ctx, sec.set, known);
  out.label = normalise_term(ctx, sec.label, known);
  out.term = normalise_term(ctx, sec.term, known);
  return out;
}

namespace {

// update_and_transform_trs, giving the folded rules in *folded when it is
// not null. Without it, the folded states are not built, but a folded state
// that would be too deep fails as building it would: its message is its only
// argument that the session rule's state does not have.
std::vector<SessionRule> assemble(RunContext& ctx, const std::vector<StepRule>& rules,
                                  const InitialKnowledge& known,
                                  std::vector<FinalRule>* folded) {
  TermStore& s = ctx.terms;
  const Term nil = s.cst("nil");
  // An empty side has two forms: iknows(nil) in a session rule, iknows(msg(nil)) in a folded one.
  const Term folded_nil = s.iknows(s.unary(Kind::Msg, nil));
  std::vector<SessionRule> fresh;  // in rule order
  fresh.reserve(rules.size());
  if (folded) folded->reserve(rules.size());
  for (const StepRule& r : rules) {
    const std::vector<Term> ps = updated_state_items(ctx, r.left.states, known);
    const std::vector<Term> qs = updated_state_items(ctx, r.right.states, known);
    std::vector<Secret> sec;
    sec.reserve(r.right.secrets.size());
    for (const Secret& x : r.right.secrets) sec.push_back(update_secret(ctx, x, known));
    const bool receives = !r.left.received.empty();
    const bool sends = !r.right.sent.empty();
    Term pm;
    if (receives) pm = normalise_sequence(ctx, r.left.received, known);
    // Runs even when nothing is sent; the result is then unused and nil takes its place below.
    Term qm = normalise_sequence(ctx, r.right.sent, known);
    ctx.translation.operator_signature.push_front_unique({"iknows", 1});

    const std::span<const Term> p = ps;
    const std::span<const Term> q = qs;
    // The size counts the symbol itself, which equals the argument count after folding: pair(s, a,
    // b) gives 3, and the folded state s(a, b, message) has 3 arguments.
    ctx.translation.operator_signature.push_front_unique(
        {str_term(s, p[0]), static_cast<int>(p.size())});
    if (!receives || !sends) {
      ctx.translation.operator_signature.push_front_unique({"nil", 0});
      ctx.translation.used_constants.push_front_unique(nil);
      ctx.translation.initial_terms.push_front_unique(nil);
    }

    SessionRule sr;
    sr.lstate = s.state_fact(p[0], p.subspan(1));
    sr.lmsg = s.iknows(receives ? pm : nil);
    sr.exists = r.left.exists;
    sr.rstate = s.state_fact(q[0], q.subspan(1));
    sr.rmsg = s.iknows(sends ? qm : nil);
    const Term fl = receives ? sr.lmsg : folded_nil;
    const Term fr = sends ? sr.rmsg : folded_nil;
    if (folded) {
      // Copied, because the folded rule below still needs the secrets and takes them by move.
      sr.secrets = sec;
    } else {
      sr.secrets = std::move(sec);
    }
    fresh.push_back(std::move(sr));

    if (folded) {
      // Skipping the first item is valid because a state without items has already thrown.
      std::vector<Term> left(p.begin() + 1, p.end());
      left.push_back(fl);
      std::vector<Term> right(q.begin() + 1, q.end());
      right.push_back(fr);
      folded->push_back(FinalRule{s.state_fact(p[0], left), r.left.exists,
                                  s.state_fact(q[0], right), std::move(sec)});
    } else if (s.depth(fl) >= kMaxTermDepth || s.depth(fr) >= kMaxTermDepth) {
      throw Failure(FailureKind::NestingTooDeep);
    }
  }
  // Each new rule went in front: the newest first.
  return std::vector<SessionRule>(std::make_move_iterator(fresh.rbegin()),
                                  std::make_move_iterator(fresh.rend()));
}

}  // namespace

AssembledRules update_and_transform_trs(RunContext& ctx, const std::vector<StepRule>& rules,
                                        const InitialKnowledge& known) {
  AssembledRules out;
  out.session_rules = assemble(ctx, rules, known, &out.folded);
  return out;
}

std::vector<SessionRule> assemble_session_rules(RunContext& ctx,
                                                const std::vector<StepRule>& rules,
                                                const InitialKnowledge& known) {
  return assemble(ctx, rules, known, nullptr);
}

std::vector<FinalRule> transform_for_timbuk(RunContext& ctx,
                                            const std::vector<SessionRule>& rules) {
  TermStore& s = ctx.terms;
  // Appends the message to the state's arguments under the same head: h(a, b) with message m
  // becomes h(a, b, m).
  auto fold = [&s](Term state, Term msg) {
    if (s.kind(state) != Kind::StateFact) throw failure("Error in function transform_for_timbuk");
    auto a = s.args(state);
    std::vector<Term> args(a.begin(), a.end());
    args.push_back(msg);
    return s.state_fact(s.head(state), args);
  };
  std::vector<FinalRule> out;
  out.reserve(rules.size());
  for (const SessionRule& r : rules) {
    Term left = fold(r.lstate, r.lmsg);
    Term right = fold(r.rstate, r.rmsg);
    // Keeps the input order and the message as given, so an empty side ends in iknows(nil), unlike
    // the folded rules built during assembly.
    out.push_back(FinalRule{left, r.exists, right, r.secrets});
  }
  return out;
}

std::vector<FinalRule> projection_rules(RunContext& ctx) {
  TermStore& s = ctx.terms;
  const Term x = s.var("x"), y = s.var("y");
  const Term xy = s.pair({x, y});
  return {plain_rule(xy, x), plain_rule(xy, y), plain_rule(s.iknows(x), x)};
}

FinalRule exponent_commutation_rule(RunContext& ctx) {
  TermStore& s = ctx.terms;
  const Term x = s.var("x"), y = s.var("y"), z = s.var("z");
  auto exp = [&s](Term a, Term b) {
    const Term items[2] = {a, b};
    return s.seq(Kind::Exp, items);
  };
  // Swaps the two outer exponents: with z = g, y = a, x = b, exp(exp(g, a), b) becomes exp(exp(g,
  // b), a). A second application restores the first term, so rewriting with this rule alone need
  // not end.
  return plain_rule(exp(exp(z, y), x), exp(exp(z, x), y));
}

}  // namespace velor
