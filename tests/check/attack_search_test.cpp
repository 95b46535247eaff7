// The concrete attack search on small specifications: the attacks it must
// find, the shape of their traces, and the runs its replay refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/attack_search.h"
#include "check/attack_trace.h"
#include "check/completion.h"
#include "check/ground_membership.h"
#include "check/ground_rewriter.h"
#include "check/reader.h"
#include "check/translated_model.h"
#include "support/files.h"

namespace velor::check {
namespace {

std::string fixture(const std::string& name) {
  return std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/leaking/" + name;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(AttackSearch, FindsLowesAttackOnTheResponderNonce) {
  const TranslatedModel m = translate_model(fixture("nspk_with_intruder_session.if"));
  ASSERT_TRUE(m.translated) << m.failure;
  const std::vector<AttackResult> r = search_attacks(m.file, m.rules, m.names, SearchBounds{});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].found) << r[0].bound_hit;
  // a starts a session with i; i replays a's message to b as a; b's answer
  // goes back to a, whose last message gives i b's nonce.
  std::string trace = joined(format_trace(r[0]));
  for (size_t at; (at = trace.find(fixture(""))) != std::string::npos;) trace.erase(at, fixture("").size());
  EXPECT_EQ(trace,
            "1. alice(a,i) -> i : {Na(a,i), a}_pk(ki)    step_0, nspk_with_intruder_session.if:17:6\n"
            "     i knows Na(a,i), a from inv(pk(ki)), {Na(a,i), a}_pk(ki)    decryption\n"
            "2. i(a) -> bob(b,a) : {Na(a,i), a}_pk(kb)    step_1, nspk_with_intruder_session.if:18:6\n"
            "3. bob(b,a) -> i : {Na(a,i), Nb(b,a)}_pk(ka)    step_1, nspk_with_intruder_session.if:18:6\n"
            "4. i -> alice(a,i) : {Na(a,i), Nb(b,a)}_pk(ka)    step_2, nspk_with_intruder_session.if:19:6\n"
            "5. alice(a,i) -> i : {Nb(b,a)}_pk(ki)    step_2, nspk_with_intruder_session.if:19:6\n"
            "     i knows Nb(b,a) from inv(pk(ki)), {Nb(b,a)}_pk(ki)    decryption\n"
            "     i knows Nb(b,a)    the secret\n");
  EXPECT_EQ(r[0].instance, "Nb(b,a)");
}

// Each leaking specification translates, and the search finds a run that
// reveals its secret, with the step that leaks it among the trace's lines.
TEST(AttackSearch, FindsAnAttackOnEveryLeakingSpecification) {
  const struct {
    const char* file;
    const char* instance;  // the secret revealed, as printed
    const char* line;      // a line the trace must hold
  } cases[] = {
      {"same_subterm_twice.if", "Na(a,b)", "1. alice(a) -> i : (a, Na(a,b)), a, Na(a,b)    step_0"},
      {"forwarded_ticket.if", "Kab(s,a,b)", "3. i(a) -> bob(b) : {|Kab(s,a,b), a|}_kbs    step_3"},
      {"long_term_key_known.if", "Kab(s,a,b)", "i knows Kab(s,a,b), a from kbs, {|Kab(s,a,b), a|}_kbs    decryption"},
      {"hash_of_known_values.if", "h(Na(a,i), Nb(b,a))", "2. bob(b) -> i : b, Nb(b,a)    step_1"},
      {"reflection.if", "Na(a,b)", "i(b) -> alice(a) : {|Na(a,b)|}_kab    step_2"},
      {"key_published_after_use.if", "Na(a,b)", "alice(a) -> i : kab    step_2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TranslatedModel m = translate_model(fixture(c.file));
    ASSERT_TRUE(m.translated) << m.failure;
    const std::vector<AttackResult> r = search_attacks(m.file, m.rules, m.names, SearchBounds{});
    ASSERT_EQ(r.size(), m.file.properties.size());
    ASSERT_FALSE(r.empty());
    ASSERT_TRUE(r[0].found) << r[0].bound_hit << (r[0].warnings.empty() ? "" : r[0].warnings[0]);
    const std::string trace = joined(format_trace(r[0]));
    EXPECT_EQ(r[0].instance, c.instance) << trace;
    EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
  }
}

// The intruder knows {{s}_k1}_k2 from the start and a role publishes the
// two keys one step at a time: what it learns from one key must still be
// opened when the other comes, whichever comes first, and with an intruder
// rule that builds new terms too (the knowledge is then saturated whole).
TEST(AttackSearch, OpensWhatEarlierKnowledgeWaitsFor) {
  const std::string base = velor::testing::read_file(std::string(VELOR_SOURCE_DIR) +
                                                     "/tests/check/fixtures/nested_keys.timbuk");
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string k1_first = replaced(replaced(base, "iknows(k2))\nst(n1", "iknows(k1))\nst(n1"),
                                        "st(n2, iknows(k1))", "st(n2, iknows(k2))");
  const std::string builder =
      replaced(replaced(base, "iknows(x) -> x\n", "iknows(x) -> x\nagt(x) -> pair(x, x)\n"), "[x -> x] -> []\n\n",
               "[x -> x] -> []\n[pair(x, x) -> w] -> []\n\n");
  const std::string k2_first =
      "1. i -> st(n0) : {{s}_k1}_k2    rule 0, nested_keys.timbuk:6\n"
      "     i knows {s}_k1 from k2, {{s}_k1}_k2    decryption, nested_keys.timbuk:9\n"
      "2. i -> st(n0) : {{s}_k1}_k2    rule 1, nested_keys.timbuk:7\n"
      "     i knows s from k1, {s}_k1    decryption, nested_keys.timbuk:8\n"
      "     i knows s    the secret\n";
  const struct {
    const char* name;
    std::string text;
    std::string trace;
  } cases[] = {{"k2 first", base, k2_first},
               {"k1 first", k1_first,
                "1. i -> st(n0) : {{s}_k1}_k2    rule 0, nested_keys.timbuk:6\n"
                "2. i -> st(n0) : {{s}_k1}_k2    rule 1, nested_keys.timbuk:7\n"
                "     i knows {s}_k1 from k2, {{s}_k1}_k2    decryption, nested_keys.timbuk:9\n"
                "     i knows s from k1, {s}_k1    decryption, nested_keys.timbuk:8\n"
                "     i knows s    the secret\n"},
               {"with a building rule", builder, k2_first}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TimbukFile f = read_timbuk("nested_keys.timbuk", c.text);
    const std::vector<AttackResult> r = search_attacks(f, rules_from_input(f), ValueNames{}, SearchBounds{});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].found) << r[0].bound_hit;
    EXPECT_EQ(r[0].instance, "s");
    EXPECT_EQ(joined(format_trace(r[0])), c.trace);
  }
}

// A ground term written as text over the file's symbols: f(a,g(b)).
PlainTerm ground(const TimbukFile& f, const std::string& text, size_t* at) {
  size_t end = *at;
  while (end < text.size() && text[end] != '(' && text[end] != ',' && text[end] != ')') ++end;
  PlainTerm t;
  t.symbol = f.symbol_index.at(text.substr(*at, end - *at));
  *at = end;
  if (*at < text.size() && text[*at] == '(') {
    do {
      ++*at;
      t.args.push_back(ground(f, text, at));
    } while (text[*at] == ',');
    ++*at;
  }
  return t;
}

PlainTerm ground(const TimbukFile& f, const std::string& text) {
  size_t at = 0;
  return ground(f, text, &at);
}

// The ground rewriter accepts a run of the model and refuses, naming the
// step, every run the file's rules do not allow.
TEST(GroundRewriter, ReplaysRunsOfTheModelOnly) {
  const TimbukFile f = read_timbuk("shared_key.timbuk", velor::testing::read_file(
      std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/shared_key.timbuk"));
  const std::vector<char> protocol{1, 0, 0, 0, 0};
  const struct {
    std::vector<RunStep> steps;
    const char* secret;
    const char* failure;  // "" when the run is accepted
  } cases[] = {
      // a encrypts what it receives; the intruder reads the sent message.
      {{{true, 0, 0, ground(f, "iknows(agt(a))")}, {false, 4, 0, ground(f, "iknows(crypt(k,agt(a)))")}},
       "crypt(k,agt(a))", ""},
      // Without reading it first, the ciphertext is not known.
      {{{true, 0, 0, ground(f, "iknows(agt(a))")}}, "crypt(k,agt(a))",
       "the secret is not derivable at the end of the run"},
      {{{true, 0, 0, ground(f, "iknows(k)")}}, "k",
       "step 1 (rule 0): the intruder cannot derive the message delivered"},
      {{{true, 0, 0, ground(f, "iknows(agt(a))")}, {true, 0, 0, ground(f, "iknows(agt(a))")}}, "a",
       "step 2 (rule 0): the rule does not apply to the role's state and the message"},
      {{{true, 0, 0, ground(f, "iknows(agt(a))")}, {false, 4, 0, ground(f, "iknows(crypt(k,agt(a)))")},
        {false, 1, 0, ground(f, "pair(k,crypt(k,agt(a)))")}},
       "a", "step 3 (rule 1): the intruder cannot derive what the rule reads"},
      {{{false, 0, 0, ground(f, "iknows(agt(a))")}}, "a", "step 1 (rule 0): not a rule of this kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret + std::string(" / ") + c.failure);
    RunToReplay run;
    run.states.push_back(ground(f, "st(n0)"));
    run.knowledge = {ground(f, "iknows(agt(a))"), ground(f, "iknows(agt(i))")};
    run.steps = c.steps;
    run.secret = ground(f, c.secret);
    const Replay r = replay_run(f, protocol, run);
    EXPECT_EQ(r.ok, std::string(c.failure).empty());
    EXPECT_EQ(r.failure, c.failure);
    if (r.ok) {
      EXPECT_EQ(r.steps.size(), c.steps.size());
    }
  }
}

// Membership of ground terms in the initial automaton: the intruder
// composes what it knows; a state recognises only its own terms.
// Ground terms are ordered by symbol, then argument by argument, a prefix
// of arguments first; equal terms of any depth compare equal at once (each
// pair of subterms looked at once), and copies and destruction of deep
// terms take no stack per level.
TEST(GroundRewriter, OrdersGroundTermsOfAnyDepth) {
  auto leaf = [](int32_t s) {
    PlainTerm t;
    t.symbol = s;
    return t;
  };
  auto node = [](int32_t s, std::vector<PlainTerm> args) {
    PlainTerm t;
    t.symbol = s;
    t.args = std::move(args);
    return t;
  };
  // pair(pair(...pair(x, 1)..., 1), 1), `depth` pairs deep over leaf x.
  auto chain = [&](size_t depth, int32_t x) {
    PlainTerm t = leaf(x);
    for (size_t d = 0; d < depth; ++d) {
      PlainTerm up = leaf(5);
      up.args.push_back(std::move(t));
      up.args.push_back(leaf(1));
      t = std::move(up);
    }
    return t;
  };
  struct Case {
    PlainTerm a, b;
    int order;  // of a against b
  };
  const Case cases[] = {
      {leaf(1), leaf(2), -1},
      {node(1, {leaf(9)}), leaf(2), -1},
      {leaf(3), node(3, {leaf(0)}), -1},
      {node(3, {leaf(1)}), node(3, {leaf(1), leaf(0)}), -1},
      {node(3, {leaf(2), leaf(0)}), node(3, {leaf(1), leaf(7)}), 1},
      {chain(200, 4), chain(200, 4), 0},
      {chain(200, 4), chain(200, 3), 1},
      {chain(199, 4), chain(200, 4), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a < c.b, c.order < 0);
    EXPECT_EQ(c.b < c.a, c.order > 0);
    EXPECT_EQ(c.a == c.b, c.order == 0);
  }
  const PlainTerm deep = chain(200000, 4);
  PlainTerm copy = deep;
  EXPECT_TRUE(copy == deep);
  copy = chain(3, 4);
  EXPECT_FALSE(copy == deep);
}

TEST(GroundMembership, FollowsTheTransitionsBottomUp) {
  const TimbukFile f = read_timbuk("shared_key.timbuk", velor::testing::read_file(
      std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/shared_key.timbuk"));
  Completion c(f, Limits{});
  const State net = f.state_index.at("qnet"), state = f.state_index.at("qstate");
  const struct {
    const char* term;
    State q;
    bool in;
  } cases[] = {
      {"iknows(agt(a))", net, true},
      {"pair(iknows(agt(a)),crypt(iknows(agt(i)),iknows(agt(a))))", net, true},
      {"agt(a)", net, false},
      {"crypt(k,iknows(agt(a)))", net, false},
      {"st(n0,iknows(agt(i)))", state, true},
      {"st(n1,iknows(agt(i)))", state, false},
  };
  for (const auto& e : cases) {
    EXPECT_EQ(recognises(c.automaton(), ground(f, e.term), e.q), e.in) << e.term;
  }
}

// Without a translation, fresh values are named after their symbol's kind
// and number; with one, after their variable.
TEST(ValueNames, FallBackToTheSymbolsNumber) {
  ValueNames names;
  names.fresh["default31"] = "Nb";
  const struct {
    const char* symbol;
    const char* shown;
  } cases[] = {{"default30", "N30"}, {"sdefault42", "K42"}, {"pdefault45", "PK45"},
               {"default31", "Nb"}, {"defaults", "defaults"}, {"kab", "kab"}};
  for (const auto& e : cases) EXPECT_EQ(value_symbol_text(names, e.symbol), e.shown);
}

}  // namespace
}  // namespace velor::check
