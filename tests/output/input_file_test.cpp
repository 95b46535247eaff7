/*
 * Checks the text that construct_input_timbuk writes from its parts: the sections from Ops to
 * PropertiesDeclaration, the blank lines between them and the names derived for secrets. Terms are
 * made in the fixture's TermStore, put into rules and transitions, and rendered through a TextSink
 * onto a string or a stream. Short cases go through build and are cut with ops_line or last_line;
 * the others fill the parts themselves. Both kinds of sink must give identical text, and a string
 * with a limit must refuse a text that is too long.
 */
#include "output/input_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/render.h"

namespace velor {
namespace {

// GoogleTest makes a new fixture for each test, so every test starts with its own term store. s
// refers into ctx, so ctx has to be declared first.
class InputFileTest : public ::testing::Test {
 protected:
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term c(const char* n) { return s.cst(n); }

  Secret secret(const char* term, const char* label, const char* set,
                std::vector<Term> members = {}) {
    return Secret{c(term), c(label), c(set), std::move(members)};
  }
  // Fills only the signature, the prior transitions and the secret rules. The other parts keep
  // their defaults, so callers should not expect rules, states or variables of their own in the
  // text.
  std::string build(const std::vector<SecretRule>& secret_rules,
                    const std::vector<std::pair<std::string, int>>& signature = {},
                    const std::vector<Term>& prior = {}) {
    std::string text;
    TextSink sink(&text);
    construct_input_timbuk(
        s, {.signature = signature, .prior = prior, .secret_rules = secret_rules}, sink);
    return text;
  }
  // The text opens with two line feeds, so the Ops line starts at offset 2 and runs up to the next
  // line feed, which is left out.
  static std::string ops_line(const std::string& text) {
    return text.substr(2, text.find('\n', 2) - 2);
  }
  // Needs a text that ends in a line feed. For "a\nbc\n" end is 4, the line feed before it is
  // found at 1, and two characters from offset 2 give bc.
  static std::string last_line(const std::string& text) {
    size_t end = text.size() - 1;  // the final line feed
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
  }
};

TEST_F(InputFileTest, WholeFile) {
  Term x = s.var("x"), y = s.var("y"), q1 = c("q1"), qnet = c("qnet");
  Term xy = s.pair({x, y});
  std::vector<FinalRule> rules = {
      {s.state_fact(c("state_A"), std::vector<Term>{x}), {},
       s.state_fact(c("state_A"), std::vector<Term>{s.iknows(x)}), {}},
      {xy, {}, x, {}},
  };
  std::vector<ApproximationRule> approx = {
      {s.state_fact(c("state_A"), std::vector<Term>{s.iknows(x)}), c("brenvale"),
       {s.norm_rule(s.iknows(x), qnet),
        s.norm_rule(s.state_fact(c("state_A"), std::vector<Term>{qnet}), c("brenvale"))}},
      {x, x, {}},
  };
  std::vector<Term> prior = {s.transition(c("a"), c("qa")), s.transition(s.inv(c("qa")), q1)};
  // The list ends with both prior transitions, so a->qa and inv(qa)->q1 must show up under Prior
  // and again under Transitions.
  std::vector<Term> transitions = {s.transition(s.pair({qnet, qnet}), qnet), prior[0],
                                   prior[1]};
  std::vector<SecretRule> secrets = {{0, {secret("k", "sec", "agents")}}};
  std::string text;
  TextSink sink(&text);
  const std::vector<std::pair<std::string, int>> signature = {{"pair", 2}, {"a", 0}};
  const std::vector<std::string> names = {"x", "y", "brenvale", "alpha"};
  const std::vector<Term> states = {c("qa"), q1, c("qstate"), qnet};
  construct_input_timbuk(s,
                         {.rules = rules,
                          .approximation_rules = approx,
                          .signature = signature,
                          .variable_names = names,
                          .states = states,
                          .prior = prior,
                          .transitions = transitions,
                          .secret_rules = secrets},
                         sink);
  // The writer adds entries that the parts do not hold: inv:1 closes the Ops line and z the Vars
  // line. secret0sec joins the rule index 0 and the label sec, and its arity 3 counts term, label
  // and set. An approximation rule without norm rules still prints its empty brackets.
  EXPECT_EQ(text,
            "\n\nOps  secret0sec:3  pair:2 a:0 inv:1\n\n"
            "Vars x y brenvale alpha z\n\n"
            "TRS TermrewritingSystem\n\n"
            "state_A(x) -> state_A(iknows(x))\n\n"
            "pair(x,y) -> x"
            "\n\nAutomaton etatInitial \n\n"
            "States qa q1 qstate qnet\n\n"
            "Final States qnet qstate\n\n"
            "Prior\n\na->qa\ninv(qa)->q1\n\n"
            "Transitions\n\npair(qnet,qnet)->qnet\na->qa\ninv(qa)->q1\n\n"
            "\n\n"
            "Approximation symbolic\n\n"
            "States qapprox[0--60] qnet qstate qagta qagti\n\n"
            "Rules\n\n"
            "[state_A(iknows(x)) -> brenvale] ->[iknows(x)->qnet state_A(qnet)->brenvale]\n\n"
            "[x -> x] ->[]\n\n"
            "\n\n\n"
            "\nPropertiesDeclaration\n"
            "[0:[secret0sec(k,sec,agents) ]]\n");
  // The text was sized ahead exactly: it took no more room than its size.
  EXPECT_EQ(text.capacity(), text.size());
}

TEST_F(InputFileTest, NoSecretRules) {
  std::string text = build({}, {{"nil", 0}});
  EXPECT_EQ(ops_line(text), "Ops  nil:0 inv:1");
  const std::string ending = "\n\n\nPropertiesDeclaration\n\n";
  // Stops the test before the subtraction below could wrap around, which would make substr throw
  // for a start past the end.
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  EXPECT_NE(text.find("Prior\n\n\n\nTransitions\n\n\n\n"), std::string::npos);
}

// Each further secret of a rule takes the next number, so index 3 gives secret3l and secret4l. The
// label is part of the name, which keeps secret4l and secret4sk distinct. The arity is three plus
// the members: m1 and m2 make secret3l:5.
TEST_F(InputFileTest, SecretNumberingMembersAndDeclarations) {
  std::string text = build({
      {3, {secret("k1", "l", "s", {c("m1"), c("m2")}), secret("k2", "l", "s")}},
      {4, {secret("k3", "sk", "set")}},
  });
  // Numbering restarts from each rule's index, so 4 appears twice.
  EXPECT_EQ(last_line(text),
            "[4:[secret4sk(k3,sk,set) ]]");
  EXPECT_NE(text.find("\nPropertiesDeclaration\n"
                      "[3:[secret3l(k1,l,s,m1,m2) secret4l(k2,l,s) ]]\n"
                      "[4:[secret4sk(k3,sk,set) ]]\n"),
            std::string::npos);
  // Declarations in item order, then one space before the signature.
  EXPECT_EQ(ops_line(text), "Ops  secret3l:5  secret4l:3  secret4sk:3   inv:1");
}

// The text depends on its parts only: an earlier rendering, of other parts
// or of the same ones, leaves no declaration behind.
TEST_F(InputFileTest, EachRenderingDeclaresItsOwnPropertiesOnly) {
  const std::string first = build({{1, {secret("k", "b", "s")}}});
  build({{0, {secret("k", "a", "s")}}});
  EXPECT_EQ(build({{1, {secret("k", "b", "s")}}}), first);
  EXPECT_EQ(ops_line(first), "Ops  secret1b:3   inv:1");
  std::ostringstream stream;
  {
    const std::vector<SecretRule> secrets = {{1, {secret("k", "b", "s")}}};
    TextSink sink(&stream);
    construct_input_timbuk(s, {.secret_rules = secrets}, sink);
  }
  EXPECT_EQ(stream.str(), first);
}

TEST_F(InputFileTest, LargeOutputIsBuiltInOnePiece) {
  std::vector<Term> prior;
  for (int k = 0; k < 100000; ++k) {
    prior.push_back(s.transition(c(("a" + std::to_string(k)).c_str()),
                                 c(("qa" + std::to_string(k)).c_str())));
  }
  std::string text = build({}, {}, prior);
  EXPECT_NE(text.find("Prior\n\na0->qa0\na1->qa1\n"), std::string::npos);
  EXPECT_NE(text.find("a99999->qa99999\n\nTransitions"), std::string::npos);
}

// The transitions that end with the prior transitions (their text copied) or
// do not: as written to a stream, where nothing is copied; a text held whole
// takes exactly its size.
TEST_F(InputFileTest, PriorTransitionsAtTheEndOfTheTransitions) {
  const Term a = s.transition(s.unary(Kind::Agt, c("a")), c("qa"));
  const Term b = s.transition(s.unary(Kind::Nonce, c("b")), c("qb"));
  const Term d = s.transition(s.iknows(c("qa")), c("qnet"));
  // Only the first two non-empty lists end with a and b in prior order. The others hold them
  // reversed, hold them followed by d, or are shorter than prior, so the end of the list does not
  // match.
  const std::vector<std::vector<Term>> cases = {{d, a, b}, {a, b}, {b, a}, {a, b, d}, {}};
  for (const std::vector<Term>& transitions : cases) {
    const std::vector<std::pair<std::string, int>> signature = {{"f", 1}};
    const std::vector<std::string> names = {"x"};
    const std::vector<Term> states = {c("qa")}, prior = {a, b};
    const InputFileParts parts{.signature = signature,
                               .variable_names = names,
                               .states = states,
                               .prior = prior,
                               .transitions = transitions};
    std::string whole;
    {
      TextSink sink(&whole);
      construct_input_timbuk(s, parts, sink);
    }
    EXPECT_EQ(whole.capacity(), whole.size());
    std::ostringstream stream;
    {
      TextSink sink(&stream);
      construct_input_timbuk(s, parts, sink);
    }
    EXPECT_EQ(stream.str(), whole);
    // Joined term by term with str_term, apart from any copying in the writer. For the empty list
    // it stays empty, and the search below then wants six line feeds between the two headings.
    std::string expected;
    for (size_t k = 0; k < transitions.size(); ++k) {
      expected += (k ? "\n" : "") + str_term(s, transitions[k]);
    }
    EXPECT_NE(whole.find("Transitions\n\n" + expected + "\n\n\n\nApproximation"),
              std::string::npos);
  }
}

// A text of several megabytes written to a stream in pieces is the text
// built as one string; a string given a capacity stops before it.
TEST_F(InputFileTest, StreamedTextIsTheWholeText) {
  std::vector<Term> prior;
  for (int k = 0; k < 40000; ++k) {
    // Each name has at least 66 characters and is printed under States, Prior and Transitions:
    // 40000 * 3 * 66 is about 7.9 million characters, above the 5 MiB required below.
    Term a = c(("agent" + std::string(60, 'x') + std::to_string(k)).c_str());
    prior.push_back(s.transition(s.unary(Kind::Agt, a), c(("q" + std::to_string(k)).c_str())));
  }
  std::vector<SecretRule> secrets = {{0, {secret("n", "sec", "b")}}};
  const std::vector<std::pair<std::string, int>> signature = {{"f", 1}};
  const std::vector<std::string> names = {"x"};
  auto build_into = [&](TextSink& sink) {
    return construct_input_timbuk(s,
                                  {.signature = signature,
                                   .variable_names = names,
                                   .states = prior,
                                   .prior = prior,
                                   .transitions = prior,
                                   .secret_rules = secrets},
                                  sink);
  };
  std::string whole;
  {
    TextSink sink(&whole);
    EXPECT_TRUE(build_into(sink));
  }
  ASSERT_GT(whole.size(), size_t{5} << 20);
  std::ostringstream stream;
  {
    TextSink sink(&stream);
    build_into(sink);
  }
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes each,
  // on a failure.
  EXPECT_TRUE(stream.str() == whole);

  std::string part;
  // The limit is 1 MiB and the text was just shown to exceed 5 MiB, so this rendering has to
  // report false.
  TextSink capped(&part, size_t{1} << 20);
  EXPECT_FALSE(build_into(capped));
  // The text is sized before it is rendered: none of it is built.
  EXPECT_EQ(part, "");
  EXPECT_LT(part.capacity(), size_t{2} << 20);
}

}  // namespace
}  // namespace velor
