/*
 * Feeds Timbuk texts to the reader and checks the tables it builds, the exact wording and position
 * of its errors, and the limits that stop it. One valid text, kGood, is the shared base: tests
 * read it as it stands or replace one piece of it, so an expected failure can only come from that
 * piece. Refused input is expected as a ReadError and an exhausted bound as a ReadLimitReached,
 * which carries the bound that was hit. The last test goes through a file path instead of a text
 * in memory.
 */
#include "check/reader.h"

#include <gtest/gtest.h>

namespace velor::check {
namespace {

// Each literal is one line of the input, 20 in all, and the expected messages below quote these
// line and column numbers. Adding, removing or respacing a line here shifts them.
const char kGood[] =
    "Ops a:0 f:1 pair:2 secret0s:4 agt:1\n"
    "Vars x y\n"
    "TRS R\n"
    "pair(x,y) -> x\n"
    "f(x) -> pair(x, f(x))\n"
    "Automaton A\n"
    "States qa q[0--2] qnet\n"
    "Final States qnet\n"
    "Prior\n"
    "a -> qa\n"
    "Transitions\n"
    "a -> qa\n"
    "f(qa) -> q1\n"
    "Approximation N\n"
    "States p[0--1] qnet\n"
    "Rules\n"
    "[pair(x,y) -> y] -> [pair(x,p0) -> y]\n"
    "[x -> x] -> []\n"
    "PropertiesDeclaration\n"
    "[1:[secret0s(f(a),a,a,agt(x)) ]]\n";

TEST(Reader, ReadsEverySection) {
  TimbukFile f = read_timbuk("good.timbuk", kGood);
  EXPECT_EQ(f.symbols.size(), 5u);
  EXPECT_EQ(f.rules.size(), 2u);
  EXPECT_EQ(term_text(f, f.rules[1].rhs), "pair(x,f(x))");
  // q[0--2] declares q0, q1 and q2; the approximation adds p0 and p1.
  for (const char* s : {"qa", "q0", "q1", "q2", "qnet", "p0", "p1"}) EXPECT_TRUE(f.state_index.count(s)) << s;
  // Both sections fill one list in file order: one transition from Prior, then two from
  // Transitions. "a -> qa" stands in both and is kept twice, told apart by the prior flag.
  ASSERT_EQ(f.transitions.size(), 3u);
  EXPECT_TRUE(f.transitions[0].prior);
  EXPECT_FALSE(f.transitions[1].prior);
  ASSERT_EQ(f.normalisation.size(), 2u);
  EXPECT_EQ(f.normalisation[0].body.size(), 1u);
  ASSERT_EQ(f.properties.size(), 1u);
  // The rule number is kept as written in "[1:[", not turned into an index from zero.
  EXPECT_EQ(f.properties[0].rule, 1);
  EXPECT_EQ(f.properties[0].pos.line, 20);
}

// Each case replaces one piece of the good file and names where the reader
// stops and what it expected there.
struct BadCase {
  // Must occur in kGood; only its first occurrence is replaced, so a piece that appears twice
  // needs more context to hit the right place.
  const char* from;
  const char* to;
  // The whole message, with line and column counted from 1 in the edited text.
  const char* error;
};

class ReaderErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ReaderErrors, NamesFileLineColumnAndWhatWasExpected) {
  std::string text = kGood;
  const size_t at = text.find(GetParam().from);
  // Stops here when kGood no longer holds the piece; replace would otherwise throw
  // std::out_of_range at npos.
  ASSERT_NE(at, std::string::npos) << GetParam().from;
  text.replace(at, std::string(GetParam().from).size(), GetParam().to);
  try {
    read_timbuk("bad.timbuk", text);
    FAIL() << "read without error";
  } catch (const ReadError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderErrors,
    ::testing::Values(
        BadCase{"Ops a:0", "Ops a:0 a:1", "bad.timbuk:1:9: operator \"a\" declared twice (first at 1:5)"},
        BadCase{"Ops a:0", "Ops 51:0", "bad.timbuk:1:5: expected an operator name, got the number \"51\" (a name of digits only is not a symbol)"},
        BadCase{"Vars x y", "Vars x a", "bad.timbuk:2:8: \"a\" is declared both as an operator and as a variable"},
        BadCase{"f(x) -> pair(x, f(x))", "f(x) -> pair(x, f(y))", "bad.timbuk:5:19: variable \"y\" of the right-hand side does not occur in the left-hand side"},
        BadCase{"f(x) -> pair(x, f(x))", "f(x) -> pair(x, g(x))", "bad.timbuk:5:17: operator \"g\" is not declared on the Ops line"},
        BadCase{"f(x) -> pair(x, f(x))", "f(x) -> pair(x)", "bad.timbuk:5:9: operator \"pair\" is declared with 2 arguments and applied to 1"},
        BadCase{"f(x) -> pair(x, f(x))", "f(x) -> pair(x, f(x)", "bad.timbuk:6:1: expected \")\" to close the arguments of \"pair\" (opened at 5:9), got \"Automaton\""},
        BadCase{"f(x) -> pair(x, f(x))", "f(x) pair(x, f(x))", "bad.timbuk:5:6: expected \"->\" between the two sides of a rewrite rule, got \"pair\""},
        BadCase{"f(qa) -> q1", "f(f(qa)) -> q1", "bad.timbuk:13:3: a transition is flat: expected a state, got the term \"f(...)\""},
        BadCase{"f(qa) -> q1", "f(qa) -> q7", "bad.timbuk:13:10: \"q7\" is not a state of the automaton's States line"},
        BadCase{"f(qa) -> q1", "f(qa, qa) -> q1", "bad.timbuk:13:1: operator \"f\" is declared with 1 argument and applied to 2"},
        BadCase{"Final States qnet", "Final qnet", "bad.timbuk:8:7: expected \"States\", got \"qnet\""},
        BadCase{"q[0--2]", "q[0-2]", "bad.timbuk:7:14: unexpected character \"-\""},
        BadCase{"[pair(x,y) -> y] -> [pair(x,p0) -> y]", "[pair(x,y) -> y] -> [pair(x,p7) -> y]", "bad.timbuk:17:29: \"p7\" is neither a variable nor a declared state"},
        BadCase{"pair(x,y) -> x", "x -> pair(x,x)", "bad.timbuk:4:1: the left-hand side of a rewrite rule is a variable; velor-check completes only rules whose left-hand side starts with an operator"},
        BadCase{"[1:[", "[9:[", "bad.timbuk:20:2: rule 9 does not exist (the TRS has 2 rules)"},
        BadCase{" ]]\n", " ]\n", "bad.timbuk:21:1: expected \"]\" to close the property item, got the end of the file"},
        BadCase{"Approximation N", "Approximation", "bad.timbuk:15:1: expected a name (the name of the approximation), got \"States\""}));

TEST(Reader, DeepTermIsRefusedNotOverflowed) {
  std::string deep;
  // f takes one argument, so the term is well formed apart from its depth, and five levels past
  // the limit are enough to be refused.
  for (int k = 0; k < kMaxTermDepth + 5; ++k) deep += "f(";
  deep += "x";
  for (int k = 0; k < kMaxTermDepth + 5; ++k) deep += ")";
  std::string text = kGood;
  // 14 is the length of "pair(x,y) -> x", the whole first rule.
  text.replace(text.find("pair(x,y) -> x"), 14, deep + " -> x");
  try {
    read_timbuk("deep.timbuk", text);
    FAIL() << "read without error";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("term nested deeper than 10000 levels"), std::string::npos) << e.what();
  }
}

// The bounds of a reading: the states of a States line are counted before
// any is made (a line of huge ranges is refused at once), and the deadline
// and the memory are looked at while it reads.
TEST(Reader, StopsAtItsBounds) {
  using Bound = ReadLimitReached::Bound;
  // 15 is the length of the replaced list of states; the States keyword before it stays.
  auto with_states = [](const std::string& states) {
    std::string text = kGood;
    text.replace(text.find("qa q[0--2] qnet"), 15, states);
    return text;
  };
  // The original names stay in front because later sections of the text use qa, q1 and qnet.
  std::string many_names = "qa q[0--2] qnet";
  for (int k = 0; k < 5000; ++k) many_names += " n" + std::to_string(k);
  struct Case {
    const char* what;
    std::string text;
    ReadLimits limits;
    Bound bound;
  };
  ReadLimits few_range_states;
  few_range_states.max_states = 1000000;
  ReadLimits little_memory;
  // Room for 1000 declared states, while many_names declares 5005: the 5000 added names and qa,
  // q0, q1, q2 and qnet.
  little_memory.max_memory_bytes = 1000 * kBytesPerDeclaredState;
  ReadLimits past_deadline;
  // Already past when the reading starts, so the case needs no waiting.
  past_deadline.deadline = std::chrono::steady_clock::now();
  const std::string twenty_ranges = [] {
    std::string s = "qa q[0--2] qnet";
    // One such range makes a million states, which with q0 to q2 is already over the limit of
    // 1000000.
    for (int k = 0; k < 20; ++k) s += " r" + std::to_string(k) + "_[0--999999]";
    return s;
  }();
  const std::vector<Case> cases = {
      {"twenty ranges of a million", with_states(twenty_ranges), few_range_states, Bound::States},
      {"named states past the memory", with_states(many_names), little_memory, Bound::Memory},
      {"a deadline passed", with_states(many_names), past_deadline, Bound::Time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read_timbuk("bounded.timbuk", c.text, c.limits);
      // Does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "read without reaching a bound";
    } catch (const ReadLimitReached& e) {
      EXPECT_EQ(e.bound(), c.bound) << e.what();
    }
  }
  // Within the bounds (q0..q2 and p0, p1 are five states of ranges) the
  // file is read as before.
  few_range_states.max_states = 5;
  // Seven states pass a limit of five because qa and qnet, declared by name, do not count towards
  // it; qnet is on both States lines but is one state.
  EXPECT_EQ(read_timbuk("ok.timbuk", kGood, few_range_states).states.size(), 7u);
  // The count runs across both States lines: three from q[0--2] and two from p[0--1] make five,
  // one too many, though neither line alone exceeds four.
  few_range_states.max_states = 4;
  EXPECT_THROW(read_timbuk("tight.timbuk", kGood, few_range_states), ReadLimitReached);
}

TEST(Reader, UnreadableFileIsAnError) {
  // A file that cannot be opened is reported with the same exception type as bad syntax, so a
  // caller can handle both in one place.
  EXPECT_THROW(read_timbuk_file("/nonexistent/velor-check.timbuk"), ReadError);
}

}  // namespace
}  // namespace velor::check
