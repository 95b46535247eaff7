// Whole translations in-process: the failures the example specifications
// must raise, and every field of the result for two small protocols whose
// results were derived by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/failure.h"
#include "core/render.h"
#include "frontend/parser.h"
#include "support/examples.h"
#include "translator/pipeline.h"

namespace velor {
namespace {

using testing::example_text;
std::string example(const std::string& name) { return example_text(name); }

// Rendered text can be compared between two contexts, as long as each list is rendered with the
// store its terms came from.
std::vector<std::string> texts(const TermStore& s, const std::vector<Term>& ts) {
  std::vector<std::string> out;
  for (Term t : ts) out.push_back(str_term(s, t));
  return out;
}

// Gives "(term, label, set, [m1; m2])"; a secret without members ends in "[]".
std::string secret_text(const TermStore& s, const Secret& x) {
  std::string out = "(" + str_term(s, x.term) + ", " + str_term(s, x.label) + ", " +
                    str_term(s, x.set) + ", [";
  for (size_t i = 0; i < x.members.size(); ++i) {
    out += (i ? "; " : "") + str_term(s, x.members[i]);
  }
  return out + "])";
}

// Conditions are left out of the text, so the tests have to check them separately.
std::vector<std::string> rule_texts(const TermStore& s, const std::vector<FinalRule>& rules) {
  std::vector<std::string> out;
  for (const FinalRule& r : rules) {
    std::string t = str_term(s, r.left) + " -> " + str_term(s, r.right);
    for (const Secret& x : r.secrets) t += " " + secret_text(s, x);
    out.push_back(t);
  }
  return out;
}

// Each entry is followed by a space, the last one too, which is why the expected strings end in a
// blank.
std::string signature_text(const std::vector<std::pair<std::string, int>>& sig) {
  std::string out;
  for (const auto& [n, a] : sig) out += n + ":" + std::to_string(a) + " ";
  return out;
}

std::vector<std::string> repeat(std::vector<std::string> v, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

TEST(Pipeline, TinyTwoRolesEveryField) {
  RunContext ctx;
  TranslationResult r = translate_text(ctx, example("tiny_two_roles.if"), Mode::Normal);
  const TermStore& s = ctx.terms;
  // Variables carry the name of their state, so A in Alice's rule and A in Bob's are different
  // terms. The protocol rules come first, then decryption, the two projections and the opening of
  // iknows; the x, y and z of those last four are not among all_variables.
  EXPECT_EQ(rule_texts(s, r.rewrite_rules),
            (std::vector<std::string>{
                "state_Alice(agt(Astate_Alice), agt(Bstate_Alice), sk(Kstate_Alice), nat(zeros), "
                "iknows(msg(start))) -> state_Alice(agt(Astate_Alice), agt(Bstate_Alice), "
                "sk(Kstate_Alice), nat(un), iknows(scrypt(sk(Kstate_Alice),nonce(default30("
                "Astate_Alice, Bstate_Alice, zeros))))) (nonce(default30(Astate_Alice, "
                "Bstate_Alice, zeros)), sec, agt(b), [])",
                "state_Bob(agt(Bstate_Bob), agt(Astate_Bob), sk(Kstate_Bob), nat(zeros), "
                "iknows(scrypt(sk(Kstate_Bob),nonce(Xdefault30)))) -> state_Bob(agt(Bstate_Bob), "
                "agt(Astate_Bob), sk(Kstate_Bob), nat(un), iknows(text(nil)))",
                "pair(sk(Kstate_Alice),scrypt(sk(Kstate_Alice),z)) -> z",
                "pair(x,y) -> x", "pair(x,y) -> y", "iknows(x) -> x"}));
  ASSERT_EQ(r.rewrite_rules[0].conditions.size(), 1u);
  EXPECT_EQ(r.rewrite_rules[0].conditions[0].kind, CondKind::Equal);
  // The condition still ties the original variable to a fresh term, although the rule itself
  // already writes the nonce as default30 over both agents and the session counter.
  EXPECT_EQ(str_term(s, r.rewrite_rules[0].conditions[0].a), "Nastate_Alice");
  EXPECT_EQ(s.kind(r.rewrite_rules[0].conditions[0].b), Kind::Fresh);
  const std::vector<std::string> states = {
      "state_Alice(agt(a), agt(b), sk(k), nat(zeros), iknows(text(start)))",
      "state_Bob(agt(b), agt(a), sk(k), nat(zeros), iknows(text(start)))"};
  EXPECT_EQ(texts(s, r.initial_state_terms), states);
  // The states have arity 5: four arguments and the iknows term.
  EXPECT_EQ(signature_text(r.signature),
            "i:0 sk:1 k:0 a:0 text:1 agt:1 msg:1 nat:1 nil:0 state_Bob:5 pair:2 state_Alice:5 "
            "iknows:1 scrypt:2 start:0 sec:0 b:0 un:0 zeros:0 default30:3 nonce:1 ");
  // Nastate_Bob is listed although Bob's rule shows Xdefault30 in its place, while Nastate_Alice,
  // which appears in the condition, is not listed.
  EXPECT_EQ(texts(s, r.all_variables),
            (std::vector<std::string>{"Xdefault30", "Nastate_Bob", "Kstate_Alice", "Kstate_Bob",
                                      "Astate_Bob", "Bstate_Bob", "Astate_Alice",
                                      "Bstate_Alice"}));
  // These are the symbols of arity 0 in the signature, in the same order.
  EXPECT_EQ(texts(s, r.all_constants),
            (std::vector<std::string>{"i", "k", "a", "nil", "start", "sec", "b", "un", "zeros"}));
  // Three agents come first, then the nine constants in the order of all_constants, each wrapped
  // by its type. Duplicates are kept, so agt(i), agt(a) and agt(b) each appear twice.
  std::vector<std::string> prior = {"agt(i)",     "agt(a)",   "agt(b)",    "agt(i)",
                                    "sk(k)",      "agt(a)",   "text(nil)", "msg(start)",
                                    "nat(sec)",   "agt(b)",   "nat(un)",   "nat(zeros)"};
  std::vector<std::string> nonces;
  // Every ordered pair of the three agents gives one nonce, with the second argument changing
  // fastest: (b, b), (b, a), (b, i), (a, b) and so on, nine in all.
  for (const char* g1 : {"b", "a", "i"}) {
    for (const char* g2 : {"b", "a", "i"}) {
      nonces.push_back(std::string("nonce(default30(") + g1 + ", " + g2 + ", zeros))");
    }
  }
  // The whole block of nine is expected twice, which makes 12 + 18 = 30 prior terms.
  for (const auto& n : repeat(nonces, 2)) prior.push_back(n);
  EXPECT_EQ(texts(s, r.prior_terms), prior);
  ASSERT_EQ(r.secret_rules.size(), 1u);
  // The index is the position in rewrite_rules of the rule carrying the secret, here Alice's.
  EXPECT_EQ(r.secret_rules[0].index, 0);
  ASSERT_EQ(r.secret_rules[0].secrets.size(), 1u);
  EXPECT_EQ(secret_text(s, r.secret_rules[0].secrets[0]),
            "(nonce(default30(Astate_Alice, Bstate_Alice, zeros)), sec, agt(b), [])");
  // Agents come before the state terms. Only a and i are expected here, although b occurs in both
  // states; the next test expects all three.
  std::vector<std::string> config = {"agt(a)", "agt(i)"};
  config.insert(config.end(), states.begin(), states.end());
  EXPECT_EQ(texts(s, r.initial_configuration), config);
}

TEST(Pipeline, DeclaredAbstractionEveryField) {
  RunContext ctx;
  TranslationResult r =
      translate_text(ctx, example("sym_declared_abstraction.if"), Mode::Normal);
  const TermStore& s = ctx.terms;
  // The server holds sk(Kstate_Srv) before the step and Xfk after it, and the same Xfk is what it
  // sends encrypted and what the secret names.
  EXPECT_EQ(rule_texts(s, r.rewrite_rules),
            (std::vector<std::string>{
                "state_Srv(agt(Astate_Srv), agt(Bstate_Srv), sk(Kabstate_Srv), nat(zeros), "
                "sk(Kstate_Srv), iknows(msg(start))) -> state_Srv(agt(Astate_Srv), "
                "agt(Bstate_Srv), sk(Kabstate_Srv), nat(un), Xfk, "
                "iknows(scrypt(sk(Kabstate_Srv),Xfk))) (Xfk, sk1, agt(b), [])",
                "state_Cli(agt(Bstate_Cli), agt(Astate_Cli), sk(Kabstate_Cli), nat(zeros), "
                "sk(Kstate_Cli), iknows(scrypt(sk(Kabstate_Cli),sk(Kstate_Cli)))) -> "
                "state_Cli(agt(Bstate_Cli), agt(Astate_Cli), sk(Kabstate_Cli), nat(un), "
                "sk(Kstate_Cli), iknows(text(nil)))",
                "pair(sk(Kabstate_Srv),scrypt(sk(Kabstate_Srv),z)) -> z",
                "pair(x,y) -> x", "pair(x,y) -> y", "iknows(x) -> x"}));
  // The declared abstraction is an exists clause kept on the creating rule.
  ASSERT_EQ(r.rewrite_rules[0].conditions.size(), 1u);
  EXPECT_EQ(r.rewrite_rules[0].conditions[0].kind, CondKind::AbstractedBy);
  // The abstraction is written out only in the condition, with B before A; the rule text refers to
  // it as Xfk.
  EXPECT_EQ(str_term(s, r.rewrite_rules[0].conditions[0].b), "fk(Bstate_Srv, Astate_Srv)");
  const std::vector<std::string> states = {
      "state_Srv(agt(a), agt(b), sk(kab), nat(zeros), sk(dummy_key), iknows(text(start)))",
      "state_Cli(agt(b), agt(a), sk(kab), nat(zeros), sk(dummy_key), iknows(text(start)))"};
  EXPECT_EQ(texts(s, r.initial_state_terms), states);
  // State arity is 6 here: five arguments and the iknows term.
  EXPECT_EQ(signature_text(r.signature),
            "i:0 sk:1 dummy_key:0 kab:0 a:0 text:1 agt:1 msg:1 nonce:1 nat:1 nil:0 "
            "state_Cli:6 pair:2 state_Srv:6 iknows:1 scrypt:2 start:0 sk1:0 b:0 fk:2 un:0 "
            "zeros:0 ");
  EXPECT_EQ(texts(s, r.all_variables),
            (std::vector<std::string>{"Xfk", "Kstate_Srv", "Kabstate_Srv", "Bstate_Srv",
                                      "Astate_Srv", "Kstate_Cli", "Kabstate_Cli", "Astate_Cli",
                                      "Bstate_Cli"}));
  EXPECT_EQ(texts(s, r.all_constants),
            (std::vector<std::string>{"i", "dummy_key", "kab", "a", "nil", "start", "sk1", "b",
                                      "un", "zeros"}));
  // Same layout as in the test above: three agents, then the ten constants in the order of
  // all_constants.
  std::vector<std::string> prior = {"agt(i)",   "agt(a)",     "agt(b)",      "agt(i)",
                                    "sk(dummy_key)", "sk(kab)", "agt(a)",    "text(nil)",
                                    "msg(start)", "msg(sk1)", "agt(b)",      "nat(un)",
                                    "nat(zeros)"};
  // The nine terms are expected only once here, giving 13 + 9 = 22, and each is wrapped in nonce
  // although the rules use a bare Xfk.
  for (const char* g1 : {"b", "a", "i"}) {
    for (const char* g2 : {"b", "a", "i"}) {
      prior.push_back(std::string("nonce(fk(") + g1 + ", " + g2 + "))");
    }
  }
  EXPECT_EQ(texts(s, r.prior_terms), prior);
  ASSERT_EQ(r.secret_rules.size(), 1u);
  EXPECT_EQ(r.secret_rules[0].index, 0);
  // The number of secrets is not asserted first, so at() is used: an empty list raises an
  // exception instead of being read out of bounds.
  EXPECT_EQ(secret_text(s, r.secret_rules[0].secrets.at(0)), "(Xfk, sk1, agt(b), [])");
  std::vector<std::string> config = {"agt(a)", "agt(b)", "agt(i)"};
  config.insert(config.end(), states.begin(), states.end());
  EXPECT_EQ(texts(s, r.initial_configuration), config);
}

TEST(Pipeline, ExamplesThatMustFail) {
  struct Case {
    const char* file;
    FailureKind kind;
  } cases[] = {
      {"sts_exp.if", FailureKind::ExpOperator},
      {"nspk_keyring_lhs_contains.if", FailureKind::SetHandling},
      {"yahalom_no_server_session.if", FailureKind::SomeRulesAreNotExecutable},
      {"denning_sacco_pk_prelude_mixed_signature.if", FailureKind::Generic},
  };
  // Both modes must fail with the same kind, each in a new context so that nothing registered by
  // one run reaches the next.
  for (const Case& c : cases) {
    for (Mode mode : {Mode::Normal, Mode::Proof}) {
      RunContext ctx;
      SCOPED_TRACE(c.file);
      try {
        translate_text(ctx, example(c.file), mode);
        ADD_FAILURE() << "translated";
      } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), c.kind) << failure_name(f.kind()) << " " << f.what();
      }
    }
  }
  // These specifications are refused with ParserRejection, a matter of exception type, so no
  // FailureKind is compared.
  for (const char* file : {"wmf_lhs_gives.if", "kao_chow_init_request.if",
                           "otway_rees_pair3_type.if"}) {
    RunContext ctx;
    EXPECT_THROW(translate_text(ctx, example(file), Mode::Normal), ParserRejection) << file;
  }
}

TEST(Pipeline, NoSecretIsReportedAfterTheSimulation) {
  std::string spec = example("tiny_two_roles.if");
  // Removes the secret fact from the specification. If the example no longer contained this exact
  // text, find would return npos and replace would throw std::out_of_range, so the test could not
  // pass by accident.
  spec.replace(spec.find(".secret(Na,sec,b)"), std::string(".secret(Na,sec,b)").size(), "");
  RunContext ctx;
  try {
    translate_text(ctx, spec, Mode::Normal);
    ADD_FAILURE() << "translated";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::NoSecretToCheck);
  }
}

TEST(Pipeline, TwoAgentsOnlyPutsExactlyAAndIInFrontOfThePriorTerms) {
  RunContext ctx;
  // The option has to be set before the translation. By default the same example starts with
  // agt(i), agt(a), agt(b); with it the list starts with agt(a), agt(i).
  ctx.options.two_agents_only = true;
  TranslationResult r = translate_text(ctx, example("tiny_two_roles.if"), Mode::Normal);
  ASSERT_GE(r.prior_terms.size(), 2u);
  EXPECT_EQ(str_term(ctx.terms, r.prior_terms[0]), "agt(a)");
  EXPECT_EQ(str_term(ctx.terms, r.prior_terms[1]), "agt(i)");
}

// Name and arity both count, so (a, 0) and (a, 1) are different declarations. In the last case the
// earlier (a, 1) and (b, 1) are dropped and the later ones stay, which leaves (a, 0), (a, 1), (b,
// 1).
TEST(Pipeline, SimplifyListKeepsTheLastOccurrenceOfEachDeclaration) {
  using Decls = std::vector<std::pair<std::string, int>>;
  struct Case {
    Decls in, out;
  } cases[] = {
      {{}, {}},
      {{{"a", 0}, {"b", 1}}, {{"a", 0}, {"b", 1}}},
      {{{"a", 0}, {"b", 1}, {"a", 0}}, {{"b", 1}, {"a", 0}}},
      {{{"a", 0}, {"a", 1}, {"b", 1}, {"a", 1}, {"b", 1}}, {{"a", 0}, {"a", 1}, {"b", 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(simplify_list(c.in), c.out);
}

// Looks through the members of every type entry once the translation is done; each entry that
// holds Vunk must have the message type, and at least one must exist.
TEST(Pipeline, ProofModeRegistersVunkBeforeAnyRule) {
  RunContext ctx;
  translate_text(ctx, example("tiny_two_roles.if"), Mode::Proof);
  auto entries = ctx.type_table.entries();
  bool found = false;
  for (const TypeEntry& e : entries) {
    for (Term m : e.members) {
      if (m == ctx.terms.cst("Vunk")) {
        found = true;
        EXPECT_EQ(e.type, ctx.message);
      }
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velor

namespace velor {
namespace {

// Records what a stage observer is told.
struct StageLog : StageObserver {
  // The stage argument is ignored, so the log shows only how many notifications came and in what
  // order.
  std::vector<std::string> events;
  void stage_started(PipelineStage) override { events.push_back("start"); }
  void stage_ended(PipelineStage) override { events.push_back("end"); }
};

TEST(Pipeline, StageObserverSeesTheSimulationBeginAndEndAndChangesNothing) {
  // A run that translates, and one whose simulation fails at its first step
  // (no rule takes the start message): each is one start and one end.
  std::string stuck = example("tiny_two_roles.if");
  // Only the first iknows(start) is replaced. The text still parses, so the failure arises in the
  // simulation and not before it.
  stuck.replace(stuck.find("iknows(start)"), std::string("iknows(start)").size(), "iknows(foo)");
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    RunContext plain, observed;
    StageLog log;
    const TranslationResult a = translate_text(plain, example("tiny_two_roles.if"), mode);
    // The specification is parsed into the same context that translates it, because its terms
    // belong to that context's store.
    const TranslationResult b = translate_parsed(
        observed, parse_specification(observed, example("tiny_two_roles.if")), mode, &log);
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "end"}));
    // The signature holds plain strings and numbers and can be compared directly; terms from two
    // stores are compared as text.
    EXPECT_EQ(a.signature, b.signature);
    EXPECT_EQ(texts(plain.terms, a.prior_terms), texts(observed.terms, b.prior_terms));
    EXPECT_EQ(texts(plain.terms, a.initial_configuration),
              texts(observed.terms, b.initial_configuration));
    EXPECT_EQ(a.rewrite_rules.size(), b.rewrite_rules.size());

    RunContext failing;
    StageLog failed;
    try {
      translate_parsed(failing, parse_specification(failing, stuck), mode, &failed);
      ADD_FAILURE() << "translated";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::SessionStuck);
    }
    // The end is reported even though the simulation leaves by an exception, so an observer can
    // rely on each start being closed.
    EXPECT_EQ(failed.events, (std::vector<std::string>{"start", "end"}));
  }
}

}  // namespace
}  // namespace velor
