// Nesting limits, long lists and random input: the parser always returns or
// throws one of its own failures, and never exhausts the stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/parser.h"
#include "support/examples.h"

namespace velor {
namespace {

namespace fs = std::filesystem;

std::string spec(const std::string& types, const std::string& init_facts,
                 const std::string& rules = "") {
  return "section signature:\nsection types:\n" + types +
         "section inits:\ninitial_state init1 := " + init_facts + "\nsection rules:\n" + rules +
         "\n";
}

// A term of the given depth: f(f(...f(a)...)).
std::string nested_term(int depth, const std::string& op = "f") {
  std::string s;
  for (int k = 1; k < depth; ++k) s += op + "(";
  s += "a";
  s.append(static_cast<size_t>(depth - 1), ')');
  return s;
}

// "ok", or the failure's name, or "syntax" / "reject".
std::string outcome(const std::string& text) {
  RunContext ctx;
  std::ostringstream sink;
  ctx.out = &sink;
  try {
    parse_specification(ctx, text);
    return "ok";
  } catch (const ParserRejection&) {
    return "reject";
  } catch (const SyntaxError&) {
    return "syntax";
  } catch (const Failure& f) {
    return failure_name(f.kind());
  }
}

TEST(NestingTest, TermsNestUpTo2000Levels) {
  RunContext ctx;
  ParseReturn r = parse_specification(ctx, spec("A : agent\n", "state_R(" + nested_term(2000) + ")"));
  ASSERT_EQ(r.inits.size(), 1u);
  // The fact's argument pair adds one level above the term.
  EXPECT_EQ(ctx.terms.depth(r.inits[0].states[0].term), 2001u);

  EXPECT_EQ(outcome(spec("A : agent\n", "state_R(" + nested_term(2001) + ")")),
            "Parsertypes.NestingTooDeep");
  // The limit holds in every argument position and in conditions.
  EXPECT_EQ(outcome(spec("A : agent\n", "state_R(b, " + nested_term(2001) + ")")),
            "Parsertypes.NestingTooDeep");
  EXPECT_EQ(outcome(spec("A : agent\n", "iknows(a)",
                         "step s(A) := state_R(A) & equal(A," + nested_term(2001) + ") => state_R(A)")),
            "Parsertypes.NestingTooDeep");
  EXPECT_EQ(outcome(spec("A : agent\n", "iknows(a)",
                         "step s(A) := state_R(A) & not(not(equal(" + nested_term(2000) +
                             ",A))) => state_R(A)")),
            "ok");
}

TEST(NestingTest, RefusedAsSoonAsTheDeepTermStarts) {
  // Whatever follows the opening parenthesis at depth 2,000, even a byte that
  // no form accepts or the end of the input.
  std::string open;
  for (int k = 0; k < 2000; ++k) open += "f(";
  EXPECT_EQ(outcome(spec("A : agent\n", "state_R(" + open + "$")), "Parsertypes.NestingTooDeep");
  EXPECT_EQ(outcome("section signature:\nsection types:\nsection inits:\ninitial_state i := s(" + open),
            "Parsertypes.NestingTooDeep");
  // One level less: the stray byte is a syntax error.
  std::string shorter(open.begin() + 2, open.end());
  EXPECT_EQ(outcome(spec("A : agent\n", "state_R(" + shorter + "$")), "syntax");
  // The refusal does not wait for an earlier xor to complete.
  EXPECT_EQ(outcome(spec("A : agent\n", "state_R(xor(" + shorter + "$")), "Parsertypes.NestingTooDeep");
}

TEST(NestingTest, TypesNestUpTo2000Levels) {
  // set is the type message at every level; pair builds real compounds.
  EXPECT_EQ(outcome(spec("K : " + nested_term(2000, "set") + "\n", "iknows(a)")), "ok");
  EXPECT_EQ(outcome(spec("K : " + nested_term(2001, "set") + "\n", "iknows(a)")),
            "Parsertypes.NestingTooDeep");
  std::string pairs = "agent";
  for (int k = 1; k < 2000; ++k) pairs = "pair(text," + pairs + ")";
  RunContext ctx2;
  parse_specification(ctx2, spec("K : " + pairs + "\n", "iknows(a)"));
  Term type = ctx2.type_table.type_of(ctx2.terms.var("K"));
  EXPECT_EQ(ctx2.terms.kind(type), Kind::CompoundType);
  EXPECT_EQ(outcome(spec("K : pair(text," + pairs + ")\n", "iknows(a)")), "Parsertypes.NestingTooDeep");
  EXPECT_EQ(outcome("section typeSymbols: " + nested_term(2001, "set")), "Parsertypes.NestingTooDeep");
}

TEST(NestingTest, LongListsAndDeepNegations) {
  // Negations are not nesting of terms: any number is read without recursion.
  std::string nots;
  for (int k = 0; k < 200000; ++k) nots += "not(";
  std::string closers(200000, ')');
  EXPECT_EQ(outcome(spec("A : agent\n", "iknows(a)",
                         "step s(A) := state_R(A) & " + nots + "equal(A,B)" + closers + " => state_R(A)")),
            "ok");
  EXPECT_EQ(outcome(spec("A : agent\n", "iknows(a)", "step s(A) := state_R(A) & " + nots + "$")), "syntax");

  // Many facts, many arguments, many steps, many type declarations.
  std::string facts = "iknows(a)", args = "a", steps, types;
  for (int k = 0; k < 100000; ++k) {
    facts += ".iknows(a)";
    args += ",a";
    types += "X" + std::to_string(k) + " : agent\n";
  }
  for (int k = 0; k < 20000; ++k) steps += "step s(A) := state_R(A) => state_R(A)\n";
  RunContext ctx;
  ParseReturn r = parse_specification(ctx, spec(types, facts + ".state_R(" + args + ")", steps));
  EXPECT_EQ(r.steps.size(), 20000u);
  ASSERT_EQ(r.inits.size(), 1u);
  EXPECT_EQ(r.inits[0].iknows.size(), 100001u);
  EXPECT_EQ(ctx.terms.args(r.inits[0].states[0].term).size(), 100002u);
  EXPECT_EQ(ctx.type_table.entry_count(), 100001u);
}

std::vector<std::string> example_texts() {
  std::vector<std::string> texts;
  for (const fs::path& p : testing::example_files()) texts.push_back(testing::read_file(p));
  return texts;
}

TEST(ExamplesTest, EachExampleEndsAsExpected) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"pk_two_roles.if", "ok"},
      {"sym_declared_abstraction.if", "ok"},
      {"neuman_stubblebine.if", "ok"},
      {"bke_hash.if", "ok"},
      {"nssk_typed_ticket_silent.if", "ok"},
      {"synthetic_1.if", "ok"},
      {"synthetic_2.if", "ok"},
      {"synthetic_3.if", "ok"},
      {"synthetic_4.if", "ok"},
      {"synthetic_5.if", "ok"},
      {"yahalom_no_server_session.if", "ok"},
      {"large/many_agents.if", "ok"},
      {"sts_exp.if", "Parsertypes.Exp_operator"},
      {"nspk_keyring_lhs_contains.if", "Parsertypes.SetHandling"},
      {"denning_sacco_pk_prelude_mixed_signature.if", "syntax"},
      {"wmf_lhs_gives.if", "reject"},
      {"kao_chow_init_request.if", "reject"},
      {"otway_rees_pair3_type.if", "reject"},
  };
  for (const auto& [name, expected] : want) {
    ASSERT_TRUE(fs::exists(testing::example_path(name))) << name;
    EXPECT_EQ(outcome(testing::example_text(name)), expected) << name;
  }
}

// Feeds `text` to the parser; anything but a return or one of the parser's
// own failures fails the test.
void survives(const std::string& text) {
  RunContext ctx;
  std::ostringstream sink;
  ctx.out = &sink;
  try {
    parse_specification(ctx, text);
  } catch (const ParserRejection&) {
  } catch (const Failure&) {  // SyntaxError included
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what() << " on input of " << text.size()
                  << " bytes";
  }
}

TEST(FuzzTest, RandomBytesAndMutatedExamples) {
  std::mt19937 rng(20240611);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string alphabet = "()[]{},.:=>-&*~%$ \n\r\tabAB_09xyz";
  const std::vector<std::string> fragments = {
      "section signature:", "section types:", "section inits:", "section rules:",
      "section properties:", "section attack_states:", "section typeSymbols:",
      "section equations:", "section intruder:", "initial_state", "step", "state_",
      "iknows(", "witness(", "request(", "srequest(", "wrequest(", "secret(", "gives(",
      "contains(", "not(", "equal(", "leq(", "=[exists", "]=>", "-->", ":=", "xor(",
      "exp(", "pair(", "crypt(", "set(", "{", "attack_state", "property", "&", ".",
      ",", "(", ")"};

  // Random bytes, and random sequences of fragments.
  for (int n = 0; n < 1000; ++n) {
    std::string text(below(200), '\0');
    for (char& ch : text) ch = static_cast<char>(below(256));
    survives(text);
    std::string pieces;
    for (size_t k = below(60); k > 0; --k) {
      pieces += below(3) == 0 ? std::string(1, alphabet[below(alphabet.size())])
                              : fragments[below(fragments.size())];
      if (below(2) == 0) pieces += ' ';
    }
    survives(pieces);
  }

  // Mutated copies of the examples: byte flips, deletions, insertions,
  // duplicated and truncated spans.
  const std::vector<std::string> examples = example_texts();
  ASSERT_FALSE(examples.empty()) << "no example found under " << testing::examples_dir();
  for (int n = 0; n < 2000; ++n) {
    std::string text = examples[below(examples.size())];
    for (size_t edits = 1 + below(4); edits > 0 && !text.empty(); --edits) {
      size_t at = below(text.size());
      switch (below(6)) {
        case 0: text[at] = static_cast<char>(below(256)); break;
        case 1: text.erase(at, 1 + below(20)); break;
        case 2: text.insert(at, fragments[below(fragments.size())]); break;
        case 3: text.insert(at, 1, alphabet[below(alphabet.size())]); break;
        case 4: {
          size_t len = std::min(text.size() - at, 1 + below(200));
          text.insert(at, text.substr(at, len));
          break;
        }
        default: text.resize(at); break;
      }
    }
    survives(text);
  }
}

}  // namespace
}  // namespace velor
