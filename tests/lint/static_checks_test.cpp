// The static checks: each kind of problem on a one-edit variant of the
// two-role example, with its place, its declaration and what to write;
// several problems in one pass; and no error on the bundled specifications.
#include <gtest/gtest.h>

#include <filesystem>

#include "lint/static_checks.h"
#include "support/example_edits.h"

namespace velor {
namespace {

using testing::edited;
using testing::tiny;

struct Case {
  const char* name;
  std::string text;
  int line, column;
  bool warning;
  std::string message;
  std::vector<std::string> notes;
};

TEST(StaticChecks, EachProblemWithItsPlaceDeclarationAndRemedy) {
  const std::string t = tiny();
  const std::vector<Case> cases = {
      {"a state symbol one slip from a declared one",
       edited(t, "state_Bob(B,A,K,0,SID).iknows", "state_Bbo(B,A,K,0,SID).iknows"), 18, 31, false,
       "fact state_Bbo is not declared in the signature; did you mean state_Bob?",
       {"state_Bob is declared at line 5: state_Bob : agent * agent * symmetric_key * nat * nat -> fact",
        "write state_Bob(agent, agent, symmetric_key, nat, nat), or declare state_Bbo in section "
        "signature"}},
      {"a fact with one argument too few",
       edited(t, "state_Alice(A,B,K,1,SID)", "state_Alice(A,B,K,1)"), 17, 85, false,
       "fact state_Alice is given 4 arguments, but the signature declares 5",
       {"state_Alice is declared at line 4: state_Alice : agent * agent * symmetric_key * nat * nat "
        "-> fact",
        "write state_Alice(agent, agent, symmetric_key, nat, nat): one argument per declared type"}},
      {"a nonce declared as an agent", edited(t, "Na : text", "Na : agent"), 17, 79, false,
       "Na is created fresh (exists Na) but declared agent",
       {"Na is declared at line 8: Na : agent",
        "a fresh value is a nonce or a key: declare Na : text (a nonce), Na : symmetric_key or "
        "Na : public_key"}},
      {"a misspelt constant", edited(t, "iknows(start)", "iknows(strat)"), 17, 63, true,
       "constant strat is not declared in section types; did you mean start?",
       {"declare it in section types, e.g. strat : TYPE, or write a declared name"}},
      {"a variable with two letters swapped",
       edited(t, "state_Alice(A,B,K,1,SID)", "state_Alice(A,B,K,1,SDI)"), 17, 105, true,
       "variable SDI is not declared in section types; did you mean SID?",
       {"SID is declared at line 10: SID, 0, 1 : nat",
        "declare it in section types, e.g. SDI : TYPE, or write a declared name"}},
      {"a two-letter name is too short to guess", edited(t, "secret(Na,sec,b)", "secret(Nx,sec,b)"),
       17, 138, true, "variable Nx is not declared in section types",
       {"declare it in section types, e.g. Nx : TYPE, or write a declared name"}},
      {"an agent as the key of a symmetric encryption", edited(t, "K : symmetric_key", "K : agent"),
       17, 124, true, "K is the key of scrypt but declared agent",
       {"K is declared at line 9: K : agent",
        "the key of scrypt is a symmetric_key: declare K : symmetric_key, or encrypt under a key "
        "the agents share"}},
      {"a nonce as the key of an asymmetric encryption",
       edited(t, "iknows(scrypt(K,Na)).secret", "iknows(crypt(Na,Na)).secret"), 17, 123, true,
       "Na is the key of crypt but declared text",
       {"Na is declared at line 8: Na : text",
        "the key of crypt is a public_key or inv of one: declare Na : public_key, or write the "
        "agent's key, e.g. pk(Na)"}},
      {"a declared function given another number of arguments",
       edited(edited(t, "section types:", "h : message -> message\nsection types:"),
              "iknows(scrypt(K,Na)) =>", "iknows(scrypt(K,h(Na,Na))) =>"),
       19, 70, true, "function h is given 2 arguments, but the signature declares 1",
       {"h is declared at line 6: h : message -> message",
        "write h(message): one argument per declared type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Diagnostic> ps = static_problems(c.text);
    ASSERT_GE(ps.size(), 1u);
    EXPECT_EQ(ps[0].message, c.message);
    EXPECT_EQ(ps[0].pos.line, c.line);
    EXPECT_EQ(ps[0].pos.column, c.column);
    EXPECT_EQ(ps[0].warning, c.warning);
    EXPECT_EQ(ps[0].notes, c.notes);
  }
}

// The types a fresh value can have are those the translation abstracts;
// any other stops the translation ("constants protection").
TEST(StaticChecks, TheTypesOfAFreshValue) {
  struct Case {
    const char* type;
    bool error;
  };
  for (const Case& c : {Case{"text", false}, Case{"symmetric_key", false}, Case{"public_key", false},
                        Case{"agent", true}, Case{"nat", true}, Case{"protocol_id", true},
                        Case{"message", true}, Case{"hash_func", true}, Case{"bool", true},
                        Case{"set(agent)", true}}) {
    const std::vector<Diagnostic> ps =
        static_problems(edited(tiny(), "Na : text", std::string("Na : ") + c.type));
    EXPECT_EQ(!ps.empty() && !ps[0].warning, c.error) << c.type;
  }
}

TEST(StaticChecks, EveryProblemInOnePassInTextOrder) {
  std::string t = edited(tiny(), "state_Bob(B,A,K,0,SID).iknows", "state_Bbo(B,A,K,0,SID).iknows");
  t = edited(t, "state_Alice(A,B,K,1,SID)", "state_Alice(A,B,K,1)");
  t = edited(t, "Na : text", "Na : agent");
  const std::vector<Diagnostic> ps = static_problems(t);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].pos.line, 17);
  EXPECT_NE(ps[0].message.find("created fresh"), std::string::npos);
  EXPECT_EQ(ps[1].pos.line, 17);
  EXPECT_NE(ps[1].message.find("given 4 arguments"), std::string::npos);
  EXPECT_EQ(ps[2].pos.line, 18);
  EXPECT_NE(ps[2].message.find("state_Bbo"), std::string::npos);
}

TEST(StaticChecks, OneUndeclaredNameIsReportedOnceAndTheListIsBounded) {
  // strat twice: one problem.
  std::string t = edited(tiny(), "iknows(start)", "iknows(strat).iknows(strat)");
  EXPECT_EQ(static_problems(t).size(), 1u);
  // Many undeclared names: kMaxProblems, then one line for the rest.
  std::string many;
  for (int k = 0; k < 80; ++k) many += ".iknows(c" + std::to_string(k) + ")";
  t = edited(tiny(), ".iknows(i)\n", ".iknows(i)" + many + "\n");
  const std::vector<Diagnostic> ps = static_problems(t);
  ASSERT_EQ(ps.size(), kMaxProblems + 1);
  EXPECT_EQ(ps.back().message, "30 more problems not shown");
}

TEST(StaticChecks, WhatTheLanguageAcceptsIsNoProblem) {
  // Predeclared names, keyword facts, conditions, declared abstractions,
  // the properties section and text after it, comments, a leading block.
  const std::string t = tiny();
  for (const std::string& text :
       {t, edited(t, ".iknows(i)", ".iknows(i).iknows(true).iknows(false)"),
        edited(t, "=[exists Na]=>", "& not(equal(A,B)) =[exists Na]=>"),
        edited(t, "% Smallest", "% state_Nobody(x) in a comment\n% Smallest"),
        edited(t, "section properties:", "section properties:\nstate_Ghost(Q) undeclared(Z)"),
        edited(t, "section signature:",
               "section typeSymbols:\nagent, text\nsection signature:\nsection types:\nZ : text\n"
               "section equations:\nsection intruder:\nsection signature:")}) {
    const std::vector<Diagnostic> ps = static_problems(text);
    EXPECT_TRUE(ps.empty()) << text << "\n" << (ps.empty() ? "" : ps[0].message);
  }
}

// The bundled examples and the fuzzing seeds: no error on any of them (the
// errors are what no translation gets past). Their warnings are real
// slips of the generated and hand-written files (an agent name as a key,
// a function given two arguments where one is declared) and are allowed.
TEST(StaticChecks, NoErrorOnTheBundledSpecifications) {
  namespace fs = std::filesystem;
  size_t files = 0;
  for (const fs::path& dir : {testing::examples_dir(), testing::examples_dir() / "large",
                              fs::path(VELOR_SOURCE_DIR) / "fuzz" / "seeds",
                              fs::path(VELOR_SOURCE_DIR) / "fuzz" / "regression"}) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".if") continue;
      ++files;
      for (const Diagnostic& d : static_problems(testing::read_file(e.path()))) {
        EXPECT_TRUE(d.warning) << e.path() << ":" << d.pos.line << ":" << d.pos.column << ": "
                               << d.message;
      }
    }
  }
  EXPECT_GE(files, 40u);
}

}  // namespace
}  // namespace velor

namespace velor {
namespace {

// Text the grammar refuses, cut anywhere or nested deeply, is read without
// a crash and without recursion: the checks run before the parser has had
// its say.
TEST(StaticChecks, AnyTextIsRead) {
  const std::string t = testing::read_file(testing::examples_dir() / "nspk_keyring_lhs_contains.if");
  for (size_t cut = 0; cut < t.size(); cut += 7) (void)static_problems(t.substr(0, cut));
  std::string deep = edited(tiny(), "iknows(start)", "iknows(" + std::string(200000, '(') + "start)");
  (void)static_problems(deep);
  deep = edited(tiny(), "iknows(start)", "iknows(" + [] {
    std::string s;
    for (int k = 0; k < 100000; ++k) s += "h(";
    return s + "start" + std::string(100000, ')');
  }() + ")");
  EXPECT_TRUE(static_problems(deep).empty() || static_problems(deep)[0].warning);
  (void)static_problems(std::string("section rules:\n") + std::string(1000, ')') + "\r\n\x01");
}

}  // namespace
}  // namespace velor
