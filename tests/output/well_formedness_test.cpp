#include "output/well_formedness.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "output/input_file.h"

namespace velor {
namespace {

// A small text in the writer's layout that passes every check.
const std::string kGood =
    "\n\nOps  secret0s:3  a:0 f:1 pair:2 iknows:1 inv:1\n\n"
    "Vars X x0 brenvale z\n\n"
    "TRS TermrewritingSystem\n\n"
    "f(X) -> X\n\n"
    "pair(X,a) -> iknows(X)"
    "\n\nAutomaton etatInitial \n\nStates qa q1 qnet qstate\n\nFinal States qnet qstate\n\n"
    "Prior\n\na->qa\nf(qa)->q1\n\n"
    "Transitions\n\npair(qnet,qnet)->qnet\na->qa\n\n"
    "\n\n"
    "Approximation symbolic\n\nStates qapprox[0--60] qnet qstate qagta qagti\n\nRules\n\n"
    "[f(x0) -> brenvale] ->[f(x0)->qapprox3 pair(qnet, x0)->x0]\n\n"
    "\n\n\n"
    "\nPropertiesDeclaration\n[0:[secret0s(X,a,a) ]]\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first fault of a text, or an empty detail when it passes.
IllFormedOutputFailure::Detail fault_of(const std::string& text) {
  try {
    check_well_formedness(text);
  } catch (const IllFormedOutputFailure& f) {
    return f.detail();
  }
  return {};
}

TEST(WellFormedness, TheWritersLayoutPasses) {
  EXPECT_NO_THROW(check_well_formedness(kGood));
  // Blanks inside terms and tabs do not matter; the properties may be missing.
  EXPECT_NO_THROW(check_well_formedness(replaced(kGood, "pair(X,a)", "pair( X ,\ta )")));
  EXPECT_NO_THROW(check_well_formedness(kGood.substr(0, kGood.find("\nPropertiesDeclaration"))));
}

TEST(WellFormedness, EachCheckNamesItsFault) {
  struct Case {
    std::string from, to;
    const char* check;
    const char* name;
    const char* section;
    size_t item;
  };
  const std::vector<Case> cases = {
      // W1: a name declared twice, with another arity or the same one.
      {"f:1", "f:1 f:2", "W1", "f", "Ops", 0},
      {"a:0", "a:0 a:0", "W1", "a", "Ops", 0},
      {" inv:1", " inv:2 inv:1", "W1", "inv", "Ops", 0},
      // Names with counters, dense, with a leading zero, or far apart.
      {"a:0", "a:0 n5:0 n6:0 n5:1", "W1", "n5", "Ops", 0},
      {"a:0", "a:0 q07:0 q7:0 q07:0", "W1", "q07", "Ops", 0},
      {"a:0", "a:0 x999999999:0 x3:0 x999999999:1", "W1", "x999999999", "Ops", 0},
      {"a:0", "a:0 x1:0 x99999999:0 x99999999:0", "W1", "x99999999", "Ops", 0},
      // W6: a number on the Ops line.
      {"a:0", "a:0 12:1", "W6", "12", "Ops", 0},
      // W3: both an operator and a variable.
      {"Vars X", "Vars X a", "W3", "a", "Vars", 0},
      // W2: symbols and their arities, bare names, in every section.
      {"f(X) -> X", "g(X) -> X", "W2", "g", "TRS", 1},
      {"f(X) -> X", "f(X,X) -> X", "W2", "f", "TRS", 1},
      {"f(X) -> X", "f() -> a", "W2", "f", "TRS", 1},
      {"f(X) -> X", "X(a) -> a", "W2", "X", "TRS", 1},
      {"pair(X,a) -> iknows(X)", "pair() -> iknows(a)", "W2", "pair", "TRS", 2},
      {"pair(X,a)", "pair(X,b)", "W2", "b", "TRS", 2},
      {"pair(X,a)", "pair(X,f)", "W2", "f", "TRS", 2},
      {"pair(X,a)", "pair(X,qa)", "W2", "qa", "TRS", 2},
      {"a->qa\nf(qa)", "b->qa\nf(qa)", "W2", "b", "Prior", 1},
      {"a->qa\n\n\n", "X->qa\n\n\n", "W2", "X", "Transitions", 2},
      {"[f(x0) -> brenvale]", "[f(x0,x0) -> brenvale]", "W2", "f", "Approximation", 1},
      {"->qapprox3", "->qapprox61", "W2", "qapprox61", "Approximation", 1},
      {"->qapprox3", "->q1", "W2", "q1", "Approximation", 1},
      {"secret0s(X,a,a)", "secret0s(X,a)", "W2", "secret0s", "PropertiesDeclaration", 1},
      {"secret0s(X,a,a)", "secret0s(X,a,qnet)", "W2", "qnet", "PropertiesDeclaration", 1},
      // W4: a right-hand variable that the left-hand side does not bind.
      {"f(X) -> X", "f(a) -> X", "W4", "X", "TRS", 1},
      {"pair(X,a) -> iknows(X)", "pair(a,X(a)) -> iknows(X)", "W2", "X", "TRS", 2},
      // W5: flat transitions over declared states, declared final states.
      {"f(qa)->q1", "f(f(qa))->q1", "W5", "f", "Prior", 2},
      {"f(qa)->q1", "f(qb)->q1", "W5", "qb", "Prior", 2},
      {"f(qa)->q1", "f(qa)->q2", "W5", "q2", "Prior", 2},
      {"f(qa)->q1", "f(qa)->q01", "W5", "q01", "Prior", 2},
      {"f(qa)->q1", "f(qa)->f(q1)", "W5", "f", "Prior", 2},
      {"pair(qnet,qnet)->qnet", "pair(qnet,qnet)->q9", "W5", "q9", "Transitions", 1},
      {"Final States qnet qstate", "Final States qnet qend", "W5", "qend", "Final States", 0},
      // Lines that do not read.
      {"f(X) -> X", "f(X) -> X)", "W2", ")", "TRS", 1},
      {"f(X) -> X", "f(X) => X", "W2", "=", "TRS", 1},
      {"Final States qnet qstate\n", "", "W2", "Prior", "States", 1},
  };
  for (const Case& c : cases) {
    const std::string text = replaced(kGood, c.from, c.to);
    const IllFormedOutputFailure::Detail d = fault_of(text);
    SCOPED_TRACE(c.from + " => " + c.to);
    EXPECT_EQ(d.check, c.check) << d.problem;
    EXPECT_EQ(d.name, c.name) << d.problem;
    EXPECT_EQ(d.section, c.section);
    EXPECT_EQ(d.item, c.item);
    EXPECT_FALSE(d.problem.empty());
    EXPECT_EQ(d.problem.find('\n'), std::string::npos);
  }
}

TEST(WellFormedness, RepeatedAndLongItemsAreCheckedInFull) {
  // A transition repeated line after line counts as one item each time, and
  // a faulty line after the repetition is still found.
  IllFormedOutputFailure::Detail d = fault_of(replaced(
      kGood, "pair(qnet,qnet)->qnet\n", "pair(qnet,qnet)->qnet\npair(qnet,qnet)->qnet\npair(qnet,qnet)->qnetb\n"));
  EXPECT_EQ(d.check, "W5");
  EXPECT_EQ(d.name, "qnetb");
  EXPECT_EQ(d.item, 3u);
  // A rule with many variables on its left-hand side: each one on the right
  // must be among them.
  std::string vars = "Vars X x0 brenvale z";
  std::string left = "X";
  for (int i = 1; i <= 20; ++i) {
    vars += " v" + std::to_string(i);
    left = "pair(v" + std::to_string(i) + "," + left + ")";
  }
  const std::string many = replaced(kGood, "Vars X x0 brenvale z", vars);
  EXPECT_NO_THROW(check_well_formedness(replaced(many, "f(X) -> X", "f(" + left + ") -> pair(v20,v1)")));
  d = fault_of(replaced(many, "f(X) -> X", "f(" + left + ") -> pair(v20,z)"));
  EXPECT_EQ(d.check, "W4");
  EXPECT_EQ(d.name, "z");
  // In an approximation rule, a state of a range stands as a bare name only
  // within the range, and a symbol is applied with its arity.
  EXPECT_NO_THROW(check_well_formedness(replaced(kGood, "pair(qnet, x0)->x0", "pair(qnet, qapprox60)->x0")));
  d = fault_of(replaced(kGood, "pair(qnet, x0)->x0", "pair(qapprox060, x0)->x0"));
  EXPECT_EQ(d.check, "W2");
  EXPECT_EQ(d.name, "qapprox060");
  d = fault_of(replaced(kGood, "pair(qnet, x0)->x0", "pair(qnet, iknows)->x0"));
  EXPECT_EQ(d.check, "W2");
  EXPECT_EQ(d.name, "iknows");
}

TEST(WellFormedness, TransitionsAlikeAreEachCheckedInFull) {
  // Transitions that begin like one of the two before them: what follows the
  // common part is still checked, whole text or in pieces.
  const std::string alike =
      "pair(qnet,qnet)->qnet\nf(qa)->q1\npair(qnet,qa)->qnet\nf(qa)->q1\n";
  const auto fault_in_pieces = [](const std::string& text) {
    WellFormednessCheck check;
    for (size_t at = 0; at < text.size(); at += 7) check.feed(std::string_view(text).substr(at, 7));
    try {
      check.finish();
    } catch (const IllFormedOutputFailure& f) {
      return f.detail();
    }
    return IllFormedOutputFailure::Detail{};
  };
  for (const auto& [last, check, name] : {std::tuple{"pair(qnet,q9)->qnet", "W5", "q9"},
                                          std::tuple{"pair(qnet,qa,qa)->qnet", "W2", "pair"},
                                          std::tuple{"pair(qnet,qa)->q01", "W5", "q01"},
                                          std::tuple{"pair(qnet,qa)->qnetb", "W5", "qnetb"}}) {
    const std::string text = replaced(kGood, "pair(qnet,qnet)->qnet\n", alike + last + "\n");
    for (const IllFormedOutputFailure::Detail& d : {fault_of(text), fault_in_pieces(text)}) {
      EXPECT_EQ(d.check, check) << last;
      EXPECT_EQ(d.name, name) << last;
      EXPECT_EQ(d.section, "Transitions") << last;
      EXPECT_EQ(d.item, 5u) << last;
    }
  }
  EXPECT_NO_THROW(check_well_formedness(
      replaced(kGood, "pair(qnet,qnet)->qnet\n", alike + "pair(qnet,q1)->qa\n")));
}

TEST(WellFormedness, PriorItemsRepeatedAmongTheTransitionsAreCheckedWhereTheyDiffer) {
  // The Transitions section ends with the Prior items again (here with a
  // blank line between two of them in the Prior section): an item equal to
  // the next one passes as it did, any other is checked on its own.
  const std::string prior = replaced(kGood, "Prior\n\na->qa\nf(qa)->q1\n", "Prior\n\na->qa\n \nf(qa)->q1\n");
  const std::string transitions = "pair(qnet,qnet)->qnet\na->qa\n";
  EXPECT_NO_THROW(check_well_formedness(replaced(prior, transitions, transitions + "f(qa)->q1\n")));
  for (const auto& [tail, name, item] :
       {std::tuple{"pair(qnet,qnet)->qnet\na->qa\nf(qa)->q9\n", "q9", 3u},
        std::tuple{"pair(qnet,qnet)->qnet\na->qa\nf(qa)->q1\nf(qa)->q01\n", "q01", 4u},
        std::tuple{"pair(qnet,qnet)->qnet\nf(qa)->q1\na->q01\n", "q01", 3u}}) {
    const IllFormedOutputFailure::Detail d = fault_of(replaced(prior, transitions, tail));
    EXPECT_EQ(d.check, "W5") << tail;
    EXPECT_EQ(d.name, name) << tail;
    EXPECT_EQ(d.section, "Transitions") << tail;
    EXPECT_EQ(d.item, item) << tail;
  }
}

TEST(WellFormedness, TheFaultCarriesItsLine) {
  const auto rule = fault_of(replaced(kGood, "f(X) -> X", "f(a) -> X"));
  EXPECT_EQ(rule.item_text, "f(a) -> X");
  EXPECT_EQ(rule.problem,
            "the variable X of the right-hand side does not occur in the left-hand side");
  const auto ops = fault_of(replaced(kGood, "f:1", "f:1 f:2"));
  EXPECT_EQ(ops.item_text, "Ops  secret0s:3  a:0 f:1 f:2 pair:2 iknows:1 inv:1");
  EXPECT_EQ(ops.problem, "f is declared twice on the Ops line (f:1 and f:2)");
  const auto arity = fault_of(replaced(kGood, "f(X) -> X", "f(X,X) -> X"));
  EXPECT_EQ(arity.problem, "f is applied to 2 arguments but declared f:1");
}

// A text with a missing section, or with nothing at all, is refused.
TEST(WellFormedness, MissingSectionsAreRefused) {
  EXPECT_EQ(fault_of("").check, "W2");
  EXPECT_EQ(fault_of(kGood.substr(0, kGood.find("Approximation symbolic"))).name,
            "Approximation");
  EXPECT_EQ(fault_of("junk\n" + kGood).check, "W2");
}

// Fed in pieces of any size, the check finds what it finds in one piece.
TEST(WellFormedness, PiecesOfAnySizeGiveTheSameResult) {
  const std::vector<std::string> texts = {
      kGood, replaced(kGood, "f(X) -> X", "f(a) -> X"),
      replaced(kGood, "Final States qnet qstate", "Final States qnet qend"),
      replaced(kGood, "[0:[secret0s(X,a,a) ]]", "[0:[secret0s(X,a) ]]")};
  for (const std::string& text : texts) {
    const auto whole = fault_of(text);
    for (size_t piece = 1; piece <= 64; ++piece) {
      WellFormednessCheck check;
      for (size_t at = 0; at < text.size(); at += piece) {
        check.feed(std::string_view(text).substr(at, piece));
      }
      IllFormedOutputFailure::Detail got;
      try {
        check.finish();
      } catch (const IllFormedOutputFailure& f) {
        got = f.detail();
      }
      EXPECT_EQ(got.check, whole.check) << piece;
      EXPECT_EQ(got.name, whole.name) << piece;
      EXPECT_EQ(got.item, whole.item) << piece;
      EXPECT_EQ(got.item_text, whole.item_text) << piece;
    }
  }
}

// A deeply nested term and a long line are read without recursion, in
// pieces, through the stream the writer of large texts uses.
TEST(WellFormedness, DeepTermsThroughTheStream) {
  std::string deep;
  for (int k = 0; k < 200000; ++k) deep += "f(";
  deep += "f(X)";
  deep.append(200000, ')');
  const std::string good = replaced(kGood, "f(X) -> X", deep + " -> X");
  const std::string bad = replaced(kGood, "f(X) -> X", deep + " -> a(X)");
  for (const std::string* text : {&good, &bad}) {
    WellFormednessCheck check;
    {
      WellFormednessStream stream(check);
      for (size_t at = 0; at < text->size(); at += 4096) {
        stream.write(text->data() + at,
                     static_cast<std::streamsize>(std::min<size_t>(4096, text->size() - at)));
      }
      stream.put('\n');
    }
    if (text == &good) {
      EXPECT_NO_THROW(check.finish());
    } else {
      EXPECT_THROW(check.finish(), IllFormedOutputFailure);
      EXPECT_EQ(check.fault()->name, "a");
    }
  }
}

}  // namespace
}  // namespace velor
