// velor-check end to end: the built binary on the examples, the fixtures,
// bad command lines and inputs, the limits, --json and --dot.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "check/reader.h"
#include "check_support.h"

namespace velor::check {
namespace {

namespace fs = std::filesystem;
using testing::JsonValidator;
using testing::run_check_binary;
using velor::testing::read_file;
using velor::testing::RunResult;
using velor::testing::ScratchDir;

// The JSON member `"name":{...}` of `json`, braces balanced ("" when absent).
std::string json_member(const std::string& json, const std::string& name) {
  const size_t at = json.find("\"" + name + "\":{");
  if (at == std::string::npos) return "";
  size_t depth = 0;
  bool quoted = false;
  for (size_t k = json.find('{', at); k < json.size(); ++k) {
    const char c = json[k];
    if (quoted) {
      if (c == '\\') ++k;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return json.substr(at, k + 1 - at);
    }
  }
  return "";
}

// Starts from the source directory fixed at build time, so the path holds when the binary runs
// inside a scratch directory.
fs::path fixture(const std::string& name) {
  return fs::path(VELOR_SOURCE_DIR) / "tests" / "check" / "fixtures" / name;
}

// The verdicts of the lines "secret LABEL of ...: VERDICT[ (REASON)]".
std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> v;
  static const std::regex line(
      R"(^secret \S+ of .*: (proved vacuously|proved|attack|not proved|model does not run)( \(.*\))?$)");
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) v.push_back(m[1]);
  }
  return v;
}

// Every example velor translates: velor-check reads the same text (or
// names where it is ill formed, as the reader does in process), completes it
// to the fixpoint and gives one verdict per secret.
TEST(Examples, EveryTranslatedExampleIsChecked) {
  size_t checked = 0;
  for (const fs::path& path : velor::testing::bundled_examples()) {
    const std::string spec = path.string();
    SCOPED_TRACE(spec);
    ScratchDir velor_dir, dir;
    const RunResult v = velor_dir.run({spec});
    if (read_file(velor_dir.path() / "translator_status.txt") != "OK") continue;
    const RunResult r = run_check_binary(dir, {spec});
    EXPECT_FALSE(fs::exists(dir.path() / "translator_status.txt"));
    TimbukFile f;
    try {
      f = read_timbuk(spec + " (translated)", v.out);
    } catch (const ReadError& e) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, std::string(e.what()) + "\n");
      continue;
    }
    ++checked;
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.status << r.err;
    EXPECT_EQ(verdicts(r.out).size(), f.properties.size()) << r.out;
    EXPECT_NE(r.out.find("completion: fixpoint"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_GE(checked, 3u);
}

// The nonce exchange with sessions a-i, i-b and a-b has the well-known attack
// on the responder's nonce: never proved, whatever the translation lets fire
// and however much the completion widens. (The attack needs a to start,
// which it does once the intruder knows `start`, as in sessions_nspk.if;
// in pk_three_sessions.if a never starts.)
TEST(Protocols, AttackOnTheResponderNonceIsNeverProved) {
  for (const char* name : {"pk_three_sessions.if", "pk_three_sessions_fixed.if", "sessions_nspk.if"}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--2AgentsOnly"}, {"--prouve"}, {"--widen-after", "1"},
          {"--widen-after", "2"}, {"--no-widening"}}) {
      ScratchDir dir;
      std::vector<std::string> args = options;
      args.push_back(fixture(name).string());
      const RunResult r = run_check_binary(dir, args);
      SCOPED_TRACE(std::string(name) + "\n" + r.out + r.err);
      if (std::string(name) == "pk_three_sessions.if") {
        EXPECT_EQ(r.status, 3);  // a never starts: the model does not run
        for (const std::string& v : verdicts(r.out)) EXPECT_NE(v, "proved");
      }
      if (std::string(name) == "sessions_nspk.if") {
        EXPECT_TRUE(r.status == 1 || r.status == 3) << r.status;
        const std::vector<std::string> v = verdicts(r.out);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NE(v[1], "proved");  // nb; a's nonce na of the a-b session is secret
      }
      EXPECT_NE(r.status, 2);
    }
  }
}

// The same exchange once its first step can fire (the start message the
// translation's rules wait for is given to the intruder): the completion
// finds the attack and shows its steps.
// Widened (threshold 1 or 2), the attack is still found, a witness that
// goes through a union state names the epsilon transitions into it, and the totals say how many variables
// were widened; without widening they say nothing of it.
TEST(Protocols, StartedExchangeShowsTheAttack) {
  struct Case {
    std::vector<std::string> options;
    bool through_union;
  };
  for (const Case& c : {Case{{}, false}, Case{{"--widen-after", "1"}, true}, Case{{"--widen-after", "2"}, true}}) {
    const std::vector<std::string>& options = c.options;
    ScratchDir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--input", fixture("pk_three_sessions_started.timbuk").string()});
    const RunResult r = run_check_binary(dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> v = verdicts(r.out);
    ASSERT_EQ(v.size(), 2u) << r.out;
    EXPECT_EQ(v[1], "attack") << r.out;
    // Lowe's run: a talks to i, i replays a's message to b as a, b's answer
    // goes back to a, and a's last message gives i b's nonce.
    for (const char* line : {"  1. alice(a,i) -> i : {N30(a,i), a}_pk(ki)", "  2. i(a) -> bob(b,a) : {N30(a,i), a}_pk(kb)",
                             "  3. bob(b,a) -> i : {N30(a,i), N31(b,a)}_pk(ka)",
                             "  4. i -> alice(a,i) : {N30(a,i), N31(b,a)}_pk(ka)",
                             "  5. alice(a,i) -> i : {N31(b,a)}_pk(ki)", "       i knows N31(b,a)    the secret"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    const bool widens = !options.empty();
    EXPECT_EQ(r.out.find(" -> qw") != std::string::npos, c.through_union) << r.out;
    EXPECT_EQ(std::regex_search(r.out, std::regex("; peak memory [0-9.]+ MB; [0-9]+ rule variables? widened\n$")),
              widens)
        << r.out;
  }
}

// "@k" in `text` becomes the name of rule k: "step_k" in a translated
// specification (its rules are its steps in the order of the honest
// execution), "rule k" in a completion-tool input.
std::string named(std::string text, bool input) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, input ? "rule " : "step_");
  }
  return text;
}

// Models that do not run: no secret is proved; the account names the first
// rule that never fires, the place where its left-hand side stops matching,
// what the automaton gives there and the remedy. The completion-tool input
// of the same translation gives the same account (its rules by number), and
// velor-explain gives it too.
TEST(Executability, ModelsThatDoNotRunAreExplainedFromTheAutomatonAlone) {
  struct Case {
    const char* file;
    size_t rule;
    const char* role;
    int line;  // of the step
    const char* account;
  };
  const std::vector<Case> cases = {
      {"run_not_started.if", 0, "Alice", 18,
       "  nothing reachable fits the received message msg(start)\n"
       "  the automaton gives there instead: i, a, text(start)\n"
       "  remedy: the intruder never learns start: add iknows(start) to the initial state\n"
       "  also never fire: @1\n"},
      {"run_second_step_key.if", 1, "Bob", 18,
       "  nothing reachable fits K in the received message scrypt(K,Xdefault30)\n"
       "  the automaton gives there instead: k\n"
       "  remedy: @0 encrypts under K (k) what this step awaits under K (k2): the key differs "
       "between sender and receiver\n"},
      {"run_dummy_in_state.if", 1, "Bob", 20,
       "  nothing reachable fits Na in the received message crypt(Kb,pair(Na,A))\n"
       "  the automaton gives there instead: start\n"
       "  remedy: the state holds the constant dummy_nonce where the message brings a fresh value "
       "for Na (the state argument and the received value share the variable Na): use a different "
       "variable in the state\n"
       "  also never fire: @2, @3\n"},
      {"run_wrong_key_reply.if", 2, "Alice", 20,
       "  nothing reachable fits B in the received message crypt(Ka,pair(default30(A,B,zeros),Xdefault31))\n"
       "  the automaton gives there instead: i\n"
       "  remedy: @1 encrypts under Kb (kb) what this step awaits under Ka (ka): the key differs "
       "between sender and receiver\n"},
  };
  for (const Case& c : cases) {
    const std::string spec = fixture(c.file).string();
    SCOPED_TRACE(spec);
    ScratchDir dir;
    const RunResult r = run_check_binary(dir, {spec});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::string rule = "step_" + std::to_string(c.rule);
    const std::string account = "the model does not run: " + rule + " of " + c.role + " (" + spec + ":" +
                                std::to_string(c.line) + ":6) never fires\n" + named(c.account, false);
    EXPECT_NE(r.out.find("\n" + account), std::string::npos) << r.out;
    const std::vector<std::string> v = verdicts(r.out);
    EXPECT_FALSE(v.empty()) << r.out;
    for (const std::string& verdict : v) EXPECT_EQ(verdict, "model does not run") << r.out;
    EXPECT_NE(r.out.find("model does not run (" + rule + " never fires)\n"), std::string::npos) << r.out;

    const RunResult translated = dir.run({spec});
    velor::testing::write_file(dir.path() / "model.timbuk", translated.out);
    const RunResult in = run_check_binary(dir, {"--input", "model.timbuk"});
    EXPECT_EQ(in.status, 3) << in.out << in.err;
    EXPECT_NE(in.out.find("\nthe model does not run: rule " + std::to_string(c.rule) + " (model.timbuk:"),
              std::string::npos)
        << in.out;
    EXPECT_NE(in.out.find(" never fires\n" + named(c.account, true)), std::string::npos) << in.out;

    const RunResult explained = dir.run_explain({spec});
    EXPECT_NE(explained.out.find("\n" + account), std::string::npos) << explained.out;
    EXPECT_EQ(explained.out.find("rules fired):"), std::string::npos) << explained.out;

    // velor-explain's JSON carries velor-check's account, byte for byte.
    const std::string checked = json_member(run_check_binary(dir, {"--json", spec}).out, "executability");
    EXPECT_NE(checked.find("\"runs\":false"), std::string::npos) << checked;
    EXPECT_EQ(json_member(dir.run_explain({"--json", spec}).out, "executability"), checked);
  }
}

// A completion-tool input without the translation's type wrappers: b's state
// holds the constant dummy where a's message brings the value fresh(a) she
// creates. The remedy is the one a translated specification gets, and a
// value that nothing creates is no reason for it.
TEST(Executability, AConstantInTheStateOfAFileWithoutWrappersGetsItsRemedy) {
  ScratchDir dir;
  const std::string input = read_file(fixture("run_constant_in_state.timbuk"));
  velor::testing::write_file(dir.path() / "plain.timbuk", input);
  const RunResult r = run_check_binary(dir, {"--input", "plain.timbuk"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // a's value reaches the intruder
  EXPECT_NE(r.out.find("\nthe model does not run: rule 1 (plain.timbuk:7) never fires\n"
                       "  nothing reachable fits the received message x\n"
                       "  the automaton gives there instead: a, start, fresh(a)\n"
                       "  remedy: the state holds the constant dummy where the message brings a fresh value for x (the "
                       "state argument and the received value share the variable x): use a different variable in the "
                       "state\n"),
            std::string::npos)
      << r.out;

  // a sends the constant b instead: nothing created reaches b.
  std::string sends_constant = input;
  const std::string made = "iknows(fresh(a)))";
  ASSERT_NE(sends_constant.find(made), std::string::npos);
  sends_constant.replace(sends_constant.find(made), made.size(), "iknows(b))");
  velor::testing::write_file(dir.path() / "constant.timbuk", sends_constant);
  const RunResult c = run_check_binary(dir, {"--input", "constant.timbuk"});
  EXPECT_NE(c.out.find("\nthe model does not run: rule 1 (constant.timbuk:7) never fires\n"), std::string::npos)
      << c.out;
  EXPECT_EQ(c.out.find("remedy:"), std::string::npos) << c.out;
}

// A verdict per secret and the exit status that goes with them: proved
// when no counted instance reaches the intruder, vacuously when every
// instance has the intruder among its members, not proved with its reason
// (an instance of the honest session reached; an encryption no decryption
// rule opens). The instance is named with the honest agents it is for; a
// received value's instances are what reaches its rule, not any term.
TEST(Verdicts, EachSecretWithItsReasonAndTheExitStatus) {
  struct Case {
    const char* file;
    const char* verdict;  // the end of the secret's line
    int status;
    const char* also;     // a line of the account, or ""
  };
  const std::vector<Case> cases = {
      {"run_runs.if", ": proved", 0, ""},
      {"secret_intruder_session.if", ": proved vacuously (every session that creates it includes the intruder)", 0,
       ""},
      {"secret_received_value.if", ": nonce(Xdefault30): proved", 0, ""},
      {"secret_known_key.if", ": attack", 1,
       "  1. alice(a,b) -> i : {|Na(a,b)|}_k    step_0, "},
      {"secret_no_decryption_rule.if", ": not proved (no decryption rule for pkf(B) at step_0)", 3,
       ":17:6) sends crypt(pkf(B),default30(A,B,zeros)), whose key pkf(B) no decryption rule fits: the model "
       "never opens it\n"},
      {"run_message_variable.if", ": proved", 0,
       ":19:6) reads X only in the shape of the honest execution; attacks that send another shape are outside "
       "the model\n"},
      {"secret_shared_nonce.if", ": attack", 1,
       "       i knows Na(a,b)    the secret\n"
       "  warning: the run uses one fresh value in two sessions between the same agents: Na(a,b), made by "
       "alice(a,b,k1) and alice(a,b,k2) (the model's fresh values stand for one value per agent tuple, where the "
       "protocol draws one per session: the attack on sec may rest on that confusion)\n"},
  };
  for (const Case& c : cases) {
    const std::string spec = fixture(c.file).string();
    SCOPED_TRACE(spec);
    ScratchDir dir;
    const RunResult r = run_check_binary(dir, {spec});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.verdict) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(verdicts(r.out).size(), 1u) << r.out;
    if (*c.also) {
      EXPECT_NE(r.out.find(c.also), std::string::npos) << r.out;
    }
    if (std::string(c.also).find("warning: the run uses") == std::string::npos) {
      EXPECT_EQ(r.out.find("sessions between the same agents"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("the model does not run"), std::string::npos) << r.out;
  }
}

// The one case here that must exit with 0, which goes with a single secret that is proved.
TEST(Protocols, SharedKeyIsProved) {
  ScratchDir dir;
  const RunResult r = run_check_binary(dir, {"--input", fixture("shared_key.timbuk").string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(verdicts(r.out), std::vector<std::string>{"proved"}) << r.out;
}

struct StatusCase {
  std::vector<std::string> args;
  int status;
  const char* err;  // a fragment of standard error ("" for none expected)
};

TEST(ExitStatus, CommandLinesAndInputs) {
  ScratchDir dir;
  velor::testing::write_file(dir.path() / "bad.timbuk", "Ops a:0\nVars x\nTRS R\nb -> a\n");
  const std::string ex = (velor::testing::examples_dir() / "refused").string();
  const std::vector<StatusCase> cases = {
      {{}, 2, "Usage:"},
      {{"--help"}, 0, ""},
      {{"--frobnicate", ex + "/pk_two_roles.if"}, 2, "unknown option --frobnicate\n"},
      {{"--max-steps", "0", ex + "/pk_two_roles.if"}, 2, "--max-steps needs a positive whole number"},
      {{"--timeout", "soon", ex + "/pk_two_roles.if"}, 2, "--timeout needs a positive number of seconds"},
      {{"--widen-after", "0", ex + "/pk_two_roles.if"}, 2, "--widen-after needs a positive whole number"},
      {{"--no-widening", ex + "/pk_two_roles.if"}, 3, ""},
      {{"--input", "bad.timbuk", "extra.if"}, 2, "unknown option extra.if"},
      {{"missing.if"}, 2, "missing.if: cannot read the file: No such file or directory\n"},
      {{"--input", "missing.timbuk"}, 2, "missing.timbuk: cannot read the file: No such file or directory\n"},
      {{"--input", "."}, 2, ".: cannot read the file: Is a directory\n"},
      {{"--input", "bad.timbuk"}, 2, "bad.timbuk:4:1: \"b\" is neither a declared operator nor a variable"},
      {{ex + "/denning_sacco_pk_prelude_mixed_signature.if"}, 2, ":23:6: syntax error"},
      {{ex + "/wmf_lhs_gives.if"}, 3, "gives in left-hand side."},
      {{ex + "/sts_exp.if"}, 3, ""},
  };
  for (const StatusCase& c : cases) {
    const RunResult r = run_check_binary(dir, c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out << r.err;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << "\n" << r.err;
    }
  }
}

TEST(Limits, ReachingALimitIsInconclusiveNotACrash) {
  const std::string input = fixture("pk_three_sessions_started.timbuk").string();
  for (const std::vector<std::string>& limit :
       {std::vector<std::string>{"--max-steps", "3"}, {"--max-transitions", "100"}, {"--timeout", "0.000001"}}) {
    ScratchDir dir;
    std::vector<std::string> args = limit;
    args.insert(args.end(), {"--input", input});
    const RunResult r = run_check_binary(dir, args);
    // The concrete run on nb holds whatever stopped the completion; na is
    // not proved. Past the run's time the search does not start either.
    const bool timed_out = limit[0] == "--timeout";
    EXPECT_EQ(r.status, timed_out ? 3 : 1) << limit[0] << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find(": proved"), std::string::npos) << r.out;
    EXPECT_EQ(verdicts(r.out), (std::vector<std::string>{"not proved", timed_out ? "not proved" : "attack"})) << r.out;
    EXPECT_NE(r.out.find(": not proved (the completion stopped ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(limit[0] == "--timeout" ? "completion: timeout" :
                         limit[0] == "--max-steps" ? "completion: step limit" : "completion: transition limit"),
              std::string::npos)
        << r.out;
  }
}

TEST(Json, OneValidObjectWithTheVerdictsAndTotals) {
  ScratchDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "--input", fixture("pk_three_sessions_started.timbuk").string()},
        {"--json", velor::testing::examples_dir().string() + "/bke_hash.if"},
        {"--json", velor::testing::example_path("sts_exp.if").string()}}) {
    const RunResult r = run_check_binary(dir, args);
    EXPECT_TRUE(JsonValidator::valid(r.out)) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("\"secrets\":["), std::string::npos);
  }
  const RunResult r = run_check_binary(dir, {"--json", "--input", fixture("pk_three_sessions_started.timbuk").string()});
  EXPECT_NE(r.out.find("\"verdict\":\"attack\""), std::string::npos);
  EXPECT_NE(r.out.find("\"trace\":[\"1. alice(a,i) -> i : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"totals\":{\"states\":"), std::string::npos);
  EXPECT_NE(r.out.find("\"widened\":[],"), std::string::npos);
  EXPECT_NE(r.out.find("\"widened_variables\":0,"), std::string::npos);
  EXPECT_FALSE(JsonValidator::valid("{\"a\":1,}"));
  EXPECT_FALSE(JsonValidator::valid("{\"a\":\"x\ny\"}"));
}

// A file that gives no account (missing, a syntax error) still gives one
// JSON object on standard output, with the message of standard error.
TEST(Json, AFileWithoutAnAccountGivesItsError) {
  ScratchDir dir;
  velor::testing::write_file(dir.path() / "crlf.if", "section signature:\r\n");
  for (const char* file : {"missing.if", "crlf.if"}) {
    const RunResult r = run_check_binary(dir, {"--json", file});
    SCOPED_TRACE(file);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(JsonValidator::valid(r.out)) << r.out;
    EXPECT_EQ(r.out.rfind(std::string("{\"input\":\"") + file + "\",\"translated\":false,\"outcome\":\"error\"", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find(std::string("\"error\":\"") + file + ":"), std::string::npos) << r.out;
    EXPECT_FALSE(r.err.empty());
  }
}

// The JSON form carries each verdict with its reason and the place of an
// attack's trace, the account of a model that does not run and the model's
// limits.
TEST(Json, VerdictsExecutabilityAndLimits) {
  ScratchDir dir;
  const RunResult dead = run_check_binary(dir, {"--json", fixture("run_wrong_key_reply.if").string()});
  EXPECT_EQ(dead.status, 3);
  EXPECT_TRUE(JsonValidator::valid(dead.out)) << dead.out;
  for (const char* part :
       {"\"verdict\":\"model does not run\",\"vacuous\":false,\"reason\":\"step_2 never fires\"",
        "\"trace\":[],\"shares_fresh_value\":false",
        "\"executability\":{\"checked\":true,\"runs\":false,\"never_fired\":[{\"rule\":2,\"step\":\"step_2\",",
        "\"first\":{\"rule\":2,\"step\":\"step_2\",",
        "\"in_message\":true,\"argument\":0,\"state\":\"state_Alice\",\"part\":\"B\",",
        "\"instead\":[\"i\"],\"remedy\":\"step_1 encrypts under Kb (kb) what this step awaits under Ka (ka): the "
        "key differs between sender and receiver\",\"lines\":[\"the model does not run: step_2 of Alice ("}) {
    EXPECT_NE(dead.out.find(part), std::string::npos) << part << "\n" << dead.out;
  }
  const RunResult limit = run_check_binary(dir, {"--json", fixture("secret_no_decryption_rule.if").string()});
  EXPECT_TRUE(JsonValidator::valid(limit.out)) << limit.out;
  for (const char* part : {"\"verdict\":\"not proved\",\"vacuous\":false,\"reason\":\"no decryption rule for "
                           "pkf(B) at step_0\"",
                           "\"executability\":{\"checked\":true,\"runs\":true,\"never_fired\":[]}",
                           "\"limits\":{\"unopened\":[{\"rule\":0,\"step\":\"step_0\",",
                           "\"key\":\"pkf(B)\",\"encryption\":\"crypt(pkf(B),default30(A,B,zeros))\"}],"
                           "\"specialised\":[]}"}) {
    EXPECT_NE(limit.out.find(part), std::string::npos) << part << "\n" << limit.out;
  }
  const RunResult shape = run_check_binary(dir, {"--json", fixture("run_message_variable.if").string()});
  EXPECT_EQ(shape.status, 0);
  EXPECT_NE(shape.out.find("\"specialised\":[{\"rule\":1,\"step\":\"step_1\","), std::string::npos) << shape.out;
  EXPECT_NE(shape.out.find("\"variables\":[\"X\"]}]"), std::string::npos) << shape.out;
  EXPECT_NE(shape.out.find("\"verdict\":\"proved\",\"vacuous\":false"), std::string::npos) << shape.out;

  const RunResult shared = run_check_binary(dir, {"--json", fixture("secret_shared_nonce.if").string()});
  EXPECT_EQ(shared.status, 1);
  EXPECT_TRUE(JsonValidator::valid(shared.out)) << shared.out;
  EXPECT_NE(shared.out.find("\"shares_fresh_value\":true,\"shared_value\":\"Na(a,b)\","
                            "\"shared_sessions\":[\"alice(a,b,k1)\",\"alice(a,b,k2)\"]}"),
            std::string::npos)
      << shared.out;
  // The search ran: its processor time is among the totals.
  const std::regex search("\"completion_seconds\":[0-9]+\\.[0-9]{6},\"search_seconds\":[0-9]+\\.[0-9]{3},\"seconds\":");
  EXPECT_TRUE(std::regex_search(shared.out, search)) << shared.out;
}

// A verdict whose states lie above a widened variable's union state says
// so, in the text, the JSON form and the page of --html; a completion that
// widens nothing says nothing of it.
TEST(Widening, AVerdictSaysTheWidenedVariablesItRestsOn) {
  ScratchDir dir;
  const std::string nsl = fixture("sessions_nsl.if").string();
  const RunResult text = run_check_binary(dir, {"--widen-after", "1", nsl});
  const std::regex said(
      "\nsecret na of [^\n]*: not proved \\([^\n]*\\)\n  relied on widening: [A-Za-z_0-9]+ of step_[0-9]+ \\(widened at "
      "completion step [0-9]+\\)[^\n]*; the merged states may be what lets the intruder learn it \\(--no-widening "
      "completes without them\\)\n");
  EXPECT_TRUE(std::regex_search(text.out, said)) << text.out;

  const RunResult json = run_check_binary(dir, {"--json", "--widen-after", "1", nsl});
  EXPECT_TRUE(JsonValidator::valid(json.out)) << json.out;
  const size_t relied = json.out.find("\"relied_widening\":[{");
  ASSERT_NE(relied, std::string::npos) << json.out;
  // Each variable it names is one of the widened list's.
  const size_t end = json.out.find("}]", relied);
  const std::string list = json.out.substr(relied, end - relied);
  const size_t widened = json.out.find("\"widened\":[");
  const std::regex entry("\\{\"rule\":[0-9]+,\"variable\":\"[^\"]+\",\"state\":\"[^\"]+\",\"completion_step\":[0-9]+");
  size_t entries = 0;
  for (std::sregex_iterator it(list.begin(), list.end(), entry), none; it != none; ++it, ++entries) {
    EXPECT_NE(json.out.find(it->str(), widened), std::string::npos) << it->str();
  }
  EXPECT_GT(entries, 0u) << list;

  ASSERT_EQ(run_check_binary(dir, {"--widen-after", "1", "--html", "page.html", nsl}).status, 3);
  EXPECT_NE(read_file(dir.path() / "page.html").find("<div class=\"note\">relied on widening: "), std::string::npos);

  for (const char* plain : {"--no-widening", "--json"}) {
    const RunResult r = run_check_binary(dir, {plain, nsl});
    EXPECT_EQ(r.out.find("relied on widening"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("relied_widening"), std::string::npos) << r.out;
  }
}

// --dot draws each attack as a message sequence chart (one arrow per
// message), --dot-secret only the one it names; a secret without an attack
// gets nothing, and with no attack at all the witness of the first secret
// not proved is drawn.
TEST(Dot, AttackChartsAndTheWitnessAreWrittenAndRender) {
  ScratchDir dir;
  const std::string nspk = fixture("sessions_nspk.if").string();
  const RunResult r = run_check_binary(dir, {"--dot", "a.dot", nspk});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string dot = read_file(dir.path() / "a.dot");
  EXPECT_EQ(dot.rfind("digraph attack {", 0), 0u) << dot;
  EXPECT_NE(dot.find("label=\"attack on nb\""), std::string::npos) << dot;
  size_t arrows = 0;
  for (size_t at = 0; (at = dot.find("class=\"message\"", at)) != std::string::npos; ++at) ++arrows;
  EXPECT_EQ(arrows, 5u) << dot;
  const RunResult one = run_check_binary(dir, {"--dot", "b.dot", "--dot-secret", "nb", nspk});
  EXPECT_EQ(read_file(dir.path() / "b.dot"), dot);
  const RunResult none = run_check_binary(dir, {"--dot", "c.dot", "--dot-secret", "na", nspk});
  EXPECT_FALSE(fs::exists(dir.path() / "c.dot"));
  EXPECT_NE(none.err.find("no attack on a secret na"), std::string::npos) << none.err;
  const RunResult w = run_check_binary(dir, {"--dot", "w.dot", velor::testing::examples_dir().string() + "/bke_hash.if"});
  const std::string witness = read_file(dir.path() / "w.dot");
  EXPECT_EQ(witness.rfind("digraph witness {", 0), 0u) << witness << w.out;
  if (!velor::testing::on_path("dot")) GTEST_SKIP() << "Graphviz dot is not installed";
  for (const char* name : {"a", "w"}) {
    const RunResult svg = dir.run_program(
        "dot", {"-Tsvg", std::string(name) + ".dot", "-o", std::string(name) + ".svg"});
    EXPECT_EQ(svg.status, 0) << name << svg.err;
    EXPECT_NE(read_file(dir.path() / (std::string(name) + ".svg")).find("<svg"), std::string::npos);
  }
}

// --html writes one page for one file or a library: the verdicts of each
// file and one chart per attack, with one arrow per message of its trace;
// it never replaces the file it checks.
TEST(Html, OnePageForOneFileOrALibrary) {
  ScratchDir dir;
  const std::string nspk = fixture("sessions_nspk.if").string();
  const std::string bke = velor::testing::examples_dir().string() + "/bke_hash.if";
  auto arrows = [](const std::string& page) {
    size_t n = 0;
    for (size_t at = 0; (at = page.find("<g class=\"arrow", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const RunResult one = run_check_binary(dir, {"--html", "one.html", nspk});
  EXPECT_EQ(one.status, 1) << one.err;
  const std::string page = read_file(dir.path() / "one.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 200);
  EXPECT_EQ(arrows(page), 5u);
  const RunResult both = run_check_binary(dir, {"--html", "both.html", "-j2", nspk, bke});
  EXPECT_EQ(both.status, 1) << both.err;
  const std::string library = read_file(dir.path() / "both.html");
  EXPECT_EQ(arrows(library), 5u);
  EXPECT_NE(library.find("bke_hash.if"), std::string::npos);
  // A copy: were the refusal to fail, the fixture itself would be lost.
  fs::copy_file(nspk, dir.path() / "mine.if");
  const std::string before = read_file(dir.path() / "mine.if");
  const RunResult self = run_check_binary(dir, {"--html", "mine.if", "mine.if"});
  EXPECT_EQ(self.status, 2);
  EXPECT_NE(self.err.find("would overwrite the specification mine.if"), std::string::npos) << self.err;
  EXPECT_EQ(read_file(dir.path() / "mine.if"), before);
  const RunResult in_library = run_check_binary(dir, {"--html", "mine.if", bke, "mine.if"});
  EXPECT_EQ(in_library.status, 2);
  EXPECT_EQ(read_file(dir.path() / "mine.if"), before);
}

TEST(Output, StatusFilesOnlyWithOutput) {
  ScratchDir dir;
  // The output directory is made before the run that names it.
  fs::create_directories(dir.path() / "out");
  const std::string spec = velor::testing::examples_dir().string() + "/bke_hash.if";
  // The run without --output comes first and must leave no status file in the working directory.
  // The second run writes its files under out, so the two results cannot be confused.
  run_check_binary(dir, {spec});
  EXPECT_FALSE(fs::exists(dir.path() / "translator_status.txt"));
  run_check_binary(dir, {"--output", "out", spec});
  EXPECT_EQ(read_file(dir.path() / "out" / "translator_status.txt"), "OK");
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "nbusers.txt"));
}

}  // namespace
}  // namespace velor::check
