// The verdict of each secret item from the completed automaton, the
// concrete search's outcome and the model's executability, and the exit
// status and accounts that follow from them.
#include "check/properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "check/secret_verdicts.h"
#include "check/reader.h"
#include "check/report.h"

namespace velor::check {
namespace {

std::string fixture(const std::string& name) {
  return (std::filesystem::path(VELOR_SOURCE_DIR) / "tests" / "check" / "fixtures" / name).string();
}

// A checked file: the completion at its fixpoint and the run to report.
struct Checked {
  TimbukFile file;
  std::unique_ptr<Completion> completion;
  CheckRun run;
};

std::unique_ptr<Checked> check(const std::string& name, const std::vector<AttackOutcome>& attacks,
                               const Executability* forced = nullptr) {
  auto c = std::make_unique<Checked>();
  c->file = read_timbuk_file(fixture(name));
  c->completion = std::make_unique<Completion>(c->file, Limits{});
  c->run.outcome = c->completion->run();
  EXPECT_EQ(c->run.outcome, Outcome::Fixpoint);
  c->run.input = name;
  c->run.rules = rules_from_input(c->file);
  std::vector<char> protocol;
  for (const RuleInfo& r : c->run.rules) protocol.push_back(r.protocol);
  c->run.executability = forced ? *forced : check_executability(c->file, *c->completion, protocol, true);
  c->run.limits = find_model_limits(c->file, protocol);
  VerdictInputs in;
  in.complete = true;
  in.executability = &c->run.executability;
  in.limits = &c->run.limits;
  for (const RuleInfo& r : c->run.rules) in.rule_names.push_back(r.name);
  c->run.secrets = decide_secrets(c->file, *c->completion, in, attacks);
  return c;
}

// What the concrete search says decides between an attack and the reason
// of "not proved"; an attack is an attack even when the model does not
// run, and it makes the exit status 1 whatever the other items are.
TEST(Verdicts, TheSearchOutcomeDecidesAttackOrTheReasonOfNotProved) {
  const std::vector<std::string> trace = {"1. a -> i : {Nb}_ki    step_2, x.if:19", "   i decrypts {Nb}_ki"};
  Executability dead;
  dead.checked = true;
  dead.never_fired = {2};
  struct Case {
    std::vector<AttackOutcome> attacks;
    const Executability* executability;
    Verdict na, nb;
    const char* nb_reason;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, Verdict::NotProved, Verdict::NotProved, "no concrete search was run", 3},
      {{{1, false, "configurations visited", {}, false}}, nullptr, Verdict::NotProved, Verdict::NotProved,
       "the search found no run within its bound on configurations visited", 3},
      {{{1, false, "", {}, false}}, nullptr, Verdict::NotProved, Verdict::NotProved,
       "the search found no run; every configuration within its bounds was visited", 3},
      {{{1, true, "", trace, false}}, nullptr, Verdict::NotProved, Verdict::Attack, "", 1},
      {{{1, true, "", trace, false}}, &dead, Verdict::DoesNotRun, Verdict::Attack, "", 1},
      {{}, &dead, Verdict::DoesNotRun, Verdict::DoesNotRun, "rule 2 never fires", 3},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const Case& c = cases[k];
    auto checked = check("pk_three_sessions_started.timbuk", c.attacks, c.executability);
    const std::vector<SecretResult>& s = checked->run.secrets;
    ASSERT_EQ(s.size(), 2u);
    // Without an outcome of its own, na's verdict is the completion's
    // (not proved or proved, by how precise it is), unless the model does
    // not run.
    if (c.na == Verdict::DoesNotRun) {
      EXPECT_EQ(s[0].verdict, c.na);
    } else {
      EXPECT_NE(s[0].verdict, Verdict::Attack);
      EXPECT_NE(s[0].verdict, Verdict::DoesNotRun);
    }
    EXPECT_EQ(s[1].verdict, c.nb);
    EXPECT_EQ(s[1].reason, c.nb_reason);
    EXPECT_EQ(check_status(checked->run), c.status);
    const std::string text = text_report(checked->file, *checked->completion, checked->run);
    const std::string json = json_report(checked->file, *checked->completion, checked->run);
    if (c.nb == Verdict::Attack) {
      // The run's lines go below the secret's line, and into the JSON form.
      EXPECT_NE(text.find(": attack\n  1. a -> i : {Nb}_ki    step_2, x.if:19\n     i decrypts {Nb}_ki\n"),
                std::string::npos)
          << text;
      EXPECT_NE(json.find("\"verdict\":\"attack\",\"vacuous\":false,\"reason\":\"\",\"instances_counted\":0,"
                          "\"trace\":[\"1. a -> i : {Nb}_ki    step_2, x.if:19\",\"   i decrypts {Nb}_ki\"]"),
                std::string::npos)
          << json;
    }
  }
}

// A run that uses one fresh value in two sessions between the same agents
// is printed with the warning that the model's fresh values are shared,
// naming the value, the sessions and the secret.
TEST(Verdicts, SharedFreshValuesAreSaidWithTheAttack) {
  auto checked = check("pk_three_sessions_started.timbuk",
                       {{1, true, "", {"1. ..."}, true, "N31(b,a)", {"bob#1", "bob#2"}}});
  ASSERT_EQ(checked->run.secrets[1].verdict, Verdict::Attack);
  const std::string text = text_report(checked->file, *checked->completion, checked->run);
  EXPECT_NE(text.find(": attack\n  1. ...\n  warning: the run uses one fresh value in two sessions between the same "
                      "agents: N31(b,a), made by bob#1 and bob#2 (the model's fresh values stand for one value per "
                      "agent tuple, where the protocol draws one per session: the attack on nb may rest on that "
                      "confusion)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(json_report(checked->file, *checked->completion, checked->run)
                .find("\"shares_fresh_value\":true,\"shared_value\":\"N31(b,a)\",\"shared_sessions\":[\"bob#1\",\"bob#2\"]"),
            std::string::npos);
}

// The fresh value two sessions of the same agents both make in a run: each
// sends it in a message of the rule that creates it. A value forwarded,
// sent twice by one session, sent by the intruder or made for other agents
// is not shared. (Rule 0 of the file creates default30, printed N30; rule 1
// creates default31.)
TEST(Verdicts, SharedFreshValueIsOneThatTwoSessionsMake) {
  const TimbukFile f = read_timbuk_file(fixture("pk_three_sessions_started.timbuk"));
  const std::vector<RuleInfo> rules = rules_from_input(f);
  auto sent = [](const char* from, const char* message, const char* rule) {
    return TraceEvent{false, from, "i", message, rule, ""};
  };
  struct Case {
    std::vector<TraceEvent> trace;
    const char* value;  // "" for none
    std::vector<std::string> sessions;
  };
  const std::vector<Case> cases = {
      {{sent("alice#1", "{N30(a,b), a}_pk(kb)", "rule 0"), TraceEvent{true, "", "i", "N30(a,b)", "decryption", ""},
        sent("alice#2", "{N30(a,b), a}_pk(ki)", "rule 0")},
       "N30(a,b)",
       {"alice#1", "alice#2"}},
      {{sent("alice(a,b)", "{N30(a,b), a}_pk(kb)", "rule 0"), sent("alice(a,b)", "{N30(a,b), a}_pk(kb)", "rule 0")},
       "",
       {}},
      {{sent("alice(a,b)", "{N30(a,b), a}_pk(kb)", "rule 0"),
        sent("bob(b,a)", "{N30(a,b), N31(b,a)}_pk(ka)", "rule 1")},
       "",
       {}},
      {{sent("alice(a,b)", "{N30(a,b), a}_pk(kb)", "rule 0"), sent("i(a)", "{N30(a,b), a}_pk(kb)", "rule 0")}, "", {}},
      {{sent("alice(a,b)", "{N30(a,b), a}_pk(kb)", "rule 0"), sent("alice(a,i)", "{N30(a,i), a}_pk(ki)", "rule 0")},
       "",
       {}},
      {{sent("alice#1", "N30(a,b)", "rule 0"), sent("alice#2", "N300(a,b), XN30(a,b)", "rule 0")}, "", {}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const std::optional<SharedFreshValue> s = shared_fresh_value(f, rules, ValueNames{}, cases[k].trace);
    ASSERT_EQ(s.has_value(), *cases[k].value != 0);
    if (!s) continue;
    EXPECT_EQ(s->value, cases[k].value);
    EXPECT_EQ(s->sessions, cases[k].sessions);
  }
  // The attack the search finds on this file (one session of each agent
  // tuple) shares nothing.
  Completion c(f, Limits{});
  const Decision d = decide(f, c, c.run(), rules, ValueNames{}, SearchBounds{});
  ASSERT_EQ(d.secrets.size(), 2u);
  EXPECT_EQ(d.secrets[1].verdict, Verdict::Attack);
  EXPECT_FALSE(d.secrets[1].shares_fresh_value);
}

// A model that runs and whose secret reaches no intruder knowledge: proved,
// exit status 0; a completion stopped at a limit proves nothing.
TEST(Verdicts, ProvedOnlyAtTheFixpoint) {
  auto proved = check("shared_key.timbuk", {});
  ASSERT_EQ(proved->run.secrets.size(), 1u);
  EXPECT_EQ(proved->run.secrets[0].verdict, Verdict::Proved);
  EXPECT_TRUE(proved->run.executability.runs());
  EXPECT_EQ(check_status(proved->run), 0);

  TimbukFile f = read_timbuk_file(fixture("shared_key.timbuk"));
  Limits limits;
  limits.max_steps = 1;
  Completion c(f, limits);
  const Outcome o = c.run();
  ASSERT_EQ(o, Outcome::StepLimit);
  VerdictInputs in;
  in.complete = false;
  in.outcome = o;
  const std::vector<SecretResult> s = decide_secrets(f, c, in, {});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].verdict, Verdict::NotProved);
  EXPECT_EQ(s[0].reason, "the completion stopped (step limit) before its fixpoint");
}

}  // namespace
}  // namespace velor::check
