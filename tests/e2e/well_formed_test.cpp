// The completion-tool input VELOR prints is one the tool can read. Small
// variants of a two-role protocol show each rule that makes it so (function
// symbols declared, pairs binary, letter forms of numerals, both agents under
// --2AgentsOnly) and the refusal of a text that would not be well formed;
// then every accepted output of the examples, the fuzzing seeds and 500
// generated specifications is read by a reader of the file's grammar that
// shares nothing with the product's check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/run_context.h"
#include "driver/translation_run.h"
#include "output/well_formedness.h"
#include "support/binary_runner.h"
#include "support/completion_reader.h"
#include "translator/pipeline.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::CompletionReader;
using testing::read_file;
using testing::read_if_exists;
using testing::ScratchDir;

const char kRefusal[] =
    "The completion-tool input for this specification would not be well formed, so VELOR "
    "does not do the verification. \n";

// Alice sends a fresh nonce under a shared key; Bob receives it. MSG is the
// message, KNOWS the intruder's initial knowledge, C0/C1 the step counters.
std::string protocol(const std::string& msg, const std::string& knows = ".iknows(a).iknows(i)",
                     const std::string& c0 = "0", const std::string& c1 = "1") {
  return "section signature:\n"
         "state_Alice : agent * agent * symmetric_key * nat * nat -> fact\n"
         "state_Bob : agent * agent * symmetric_key * nat * nat -> fact\n"
         "section types:\n"
         "A, B : agent\nNa : text\nK : symmetric_key\nSID, " + c0 + ", " + c1 + " : nat\n"
         "a, b : agent\nk : symmetric_key\nsec : protocol_id\n"
         "section inits:\n"
         "initial_state init1 := state_Alice(a,b,k," + c0 + ",1).state_Bob(b,a,k," + c0 +
         ",1)" + knows + "\n"
         "section rules:\n"
         "step step_0 (A,B,K,Na,SID) := state_Alice(A,B,K," + c0 + ",SID).iknows(start) "
         "=[exists Na]=> state_Alice(A,B,K," + c1 + ",SID).iknows(" + msg + ").secret(Na,sec,b)\n"
         "step step_1 (B,A,K,Na,SID) := state_Bob(B,A,K," + c0 + ",SID).iknows(" + msg +
         ") => state_Bob(B,A,K," + c1 + ",SID)\n";
}

struct Outcome {
  std::string status, out, report;
};

Outcome run(const std::string& spec, const std::vector<std::string>& options = {}) {
  ScratchDir dir;
  testing::write_file(dir.path() / "p.if", spec);
  std::vector<std::string> args = options;
  args.push_back("p.if");
  auto r = dir.run(args);
  EXPECT_EQ(r.status, 0);
  return {read_file(dir.path() / "translator_status.txt"), r.out,
          read_if_exists(dir.path() / "VELOR_OUTPUT.txt").value_or("")};
}

std::string ops_line(const std::string& out) { return out.substr(2, out.find('\n', 2) - 2); }

// The check the product's own reading refuses a specification with, or "";
// "failure: " and the failure's name when the run ends otherwise.
std::string refusal_check(const std::string& spec, bool two_agents = false) {
  RunRequest request;
  request.text = spec;
  request.options.two_agents_only = two_agents;
  const TranslationRun run = run_translation(request);
  if (run.ending.ill_formed) return run.ending.ill_formed->check + " " + run.ending.ill_formed->name;
  if (!run.ending.succeeded()) return std::string("failure: ") + failure_name(run.ending.failure);
  return "";
}

TEST(WellFormedOutput, FunctionSymbolsAreDeclaredWhereTheyAreMet) {
  // h is registered just after scrypt, the node above it: it stands in
  // front of scrypt on the Ops line.
  const Outcome o = run(protocol("scrypt(K,h(Na))"));
  ASSERT_EQ(o.status, "OK");
  EXPECT_EQ(ops_line(o.out),
            "Ops  secret0sec:3  i:0 sk:1 k:0 a:0 text:1 agt:1 msg:1 nat:1 nil:0 state_Bob:5 "
            "pair:2 state_Alice:5 iknows:1 h:1 scrypt:2 start:0 sec:0 b:0 un:0 zeros:0 "
            "default30:3 nonce:1 inv:1");
  EXPECT_NE(o.out.find("scrypt(sk(Kstate_Alice),h(nonce(default30("), std::string::npos);
  EXPECT_TRUE(CompletionReader(o.out).passes());
}

// Specifications whose output would break a check: nothing is printed, the
// status files say NO and the report gives the reason.
TEST(WellFormedOutput, IllFormedTextsAreRefused) {
  struct Case {
    std::string spec, check;
  };
  const std::vector<Case> cases = {
      // h with one and with two arguments: declared twice.
      {protocol("pair(h(Na),h(Na,K))"), "W1 h"},
      // A source pair of three is a symbol pair/3, beside the pair/2 of the
      // rules; inv of two arguments beside the fixed inv/1.
      {protocol("pair(Na,K,A)"), "W1 pair"},
      {protocol("scrypt(K,inv(Na,A))"), "W1 inv"},
      // A symbol named by digits gets no letter form.
      {protocol("scrypt(K,12(Na))"), "W6 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    const Outcome o = run(c.spec);
    EXPECT_EQ(o.status, "NO");
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.report.find(std::string("COMMENTS\n   ") + kRefusal), std::string::npos)
        << o.report;
    EXPECT_EQ(refusal_check(c.spec), c.check);
  }
  // A declared abstraction that protection leaves on a right-hand side only.
  const std::string spec =
      read_file(testing::example_path("sym_declared_abstraction.if"));
  EXPECT_EQ(run(spec).status, "NO");
  EXPECT_EQ(refusal_check(spec), "W4 Xfk");
}

TEST(WellFormedOutput, KnowledgeOfThreeMessagesIsNestedPairs) {
  const Outcome o = run(protocol("scrypt(K,Na),A,B"));
  ASSERT_EQ(o.status, "OK");
  // The registration order is the one of a single pair: pair:2 once, where
  // it was.
  EXPECT_EQ(ops_line(o.out),
            "Ops  secret0sec:3  i:0 sk:1 k:0 a:0 text:1 agt:1 msg:1 nat:1 nil:0 state_Bob:5 "
            "state_Alice:5 iknows:1 scrypt:2 pair:2 start:0 sec:0 b:0 un:0 zeros:0 "
            "default30:3 nonce:1 inv:1");
  EXPECT_NE(o.out.find("iknows(pair(scrypt(sk(Kstate_Bob),nonce(Xdefault30)),"
                       "pair(agt(Astate_Bob),agt(Bstate_Bob))))"),
            std::string::npos);
  EXPECT_TRUE(CompletionReader(o.out).passes());
}

TEST(WellFormedOutput, NumeralsPastTheTableGetLetterForms) {
  const Outcome o = run(protocol("scrypt(K,Na)", ".iknows(a).iknows(i)", "55", "56"));
  ASSERT_EQ(o.status, "OK");
  EXPECT_NE(ops_line(o.out).find(" n56:0 n55:0 "), std::string::npos) << ops_line(o.out);
  EXPECT_NE(o.out.find("nat(n55)"), std::string::npos);
  EXPECT_NE(o.out.find("\nn55->qn55\n"), std::string::npos);
  EXPECT_NE(o.out.find(" qn55 "), std::string::npos);
  EXPECT_EQ(o.out.find("(55)"), std::string::npos);
  EXPECT_TRUE(CompletionReader(o.out).passes());
}

TEST(WellFormedOutput, BothAgentsAreDeclaredUnderTwoAgentsOnly) {
  // No term mentions the intruder: i is declared in front, a already is.
  const Outcome o = run(protocol("scrypt(K,Na)", ".iknows(a)"), {"--2AgentsOnly"});
  ASSERT_EQ(o.status, "OK");
  EXPECT_EQ(ops_line(o.out),
            "Ops  secret0sec:3  i:0 sk:1 kaa:0 text:1 agt:1 msg:1 nat:1 nil:0 state_Bob:5 "
            "pair:2 state_Alice:5 iknows:1 scrypt:2 start:0 sec:0 a:0 un:0 zeros:0 "
            "default30:3 nonce:1 inv:1");
  EXPECT_NE(o.out.find("\ni->qi\n"), std::string::npos);
  EXPECT_TRUE(CompletionReader(o.out).passes());
  // Where both occur already, the Ops line is the one without the option's
  // declarations.
  const Outcome both = run(protocol("scrypt(K,Na)"), {"--2AgentsOnly"});
  ASSERT_EQ(both.status, "OK");
  EXPECT_EQ(ops_line(both.out), ops_line(o.out));
}

#if defined(__SANITIZE_ADDRESS__)
#define VELOR_WELL_FORMED_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOR_WELL_FORMED_SANITIZED 1
#endif
#endif

// A text over 64 MiB, which is printed in pieces as it is rendered, is read
// by the check first: refused, not a byte of it is printed.
TEST(WellFormedOutput, ALongTextIsRefusedBeforeAnyOfItIsPrinted) {
#if !defined(NDEBUG) || defined(VELOR_WELL_FORMED_SANITIZED)
  GTEST_SKIP() << "run on optimised builds only";
#endif
  std::string knows = ".iknows(a).iknows(i).iknows(h(a)).iknows(h(a,i))";
  for (size_t k = 0; knows.size() < (10u << 20); ++k) knows += ".iknows(n" + std::to_string(k) + ")";
  const Outcome o = run(protocol("scrypt(K,Na)", knows));
  EXPECT_EQ(o.status, "NO");
  EXPECT_EQ(o.out.size(), 0u);
  EXPECT_NE(o.report.find(kRefusal), std::string::npos);
}

// The reader is no rubber stamp: each fault put into an accepted output is
// found, under its check.
TEST(WellFormedOutput, TheReaderFindsEachFault) {
  const Outcome o = run(protocol("scrypt(K,Na)"));
  ASSERT_EQ(o.status, "OK");
  ASSERT_TRUE(CompletionReader(o.out).passes());
  struct Case {
    const char *from, *to, *check;
  };
  const std::vector<Case> cases = {
      {" inv:1\n", " inv:1 inv:2\n", "W1"},
      {"nat(zeros)", "nat(zeros,zeros)", "W2"},
      {"iknows(x) -> x", "iknows(x) -> y2", "W2"},
      {"Vars ", "Vars a ", "W3"},
      {"iknows(x) -> x", "iknows(a) -> x", "W4"},
      {"\na->qa\n", "\na->qzz\n", "W5"},
      {"\nagt(qa)->", "\nagt(agt(qa))->", "W5"},
      {"Final States qnet qstate", "Final States qnet qend", "W5"},
      {" inv:1\n", " 12:0 inv:1\n", "W6"},
  };
  for (const Case& c : cases) {
    std::string text = o.out;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    EXPECT_TRUE(CompletionReader(text).has_fault(c.check)) << c.from << " => " << c.to;
    EXPECT_THROW(check_well_formedness(text), IllFormedOutputFailure) << c.from;
  }
}

// Every accepted output of the examples and the fuzzing seeds, in every
// mode, is read by the independent reader; a refused one prints nothing.
TEST(WellFormedOutput, EveryAcceptedExampleAndSeedReads) {
  std::vector<fs::path> specs;
  for (const char* dir : {"examples", "examples/refused", "fuzz/seeds"}) {
    for (const auto& e : fs::directory_iterator(fs::path(VELOR_SOURCE_DIR) / dir)) {
      if (e.path().extension() == ".if") specs.push_back(e.path());
    }
  }
  std::sort(specs.begin(), specs.end());
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--2AgentsOnly"}, {"--CoarserAbstractions"}, {"--prouve"}};
  int accepted = 0, refused = 0;
  for (const fs::path& spec : specs) {
    for (const auto& mode : modes) {
      ScratchDir dir;
      fs::copy_file(spec, dir.path() / spec.filename());
      std::vector<std::string> args = mode;
      args.push_back(spec.filename().string());
      const auto r = dir.run(args);
      const std::string label = spec.filename().string() + (mode.empty() ? "" : " " + mode[0]);
      const auto status = read_if_exists(dir.path() / "translator_status.txt");
      if (status == "OK") {
        ++accepted;
        CompletionReader reader(r.out);
        EXPECT_TRUE(reader.passes()) << label << ": " << reader.faults().front();
      } else if (read_if_exists(dir.path() / "VELOR_OUTPUT.txt").value_or("").find(kRefusal) !=
                 std::string::npos) {
        ++refused;
        EXPECT_EQ(r.out, "") << label;
      }
    }
  }
  std::cout << "examples and seeds: " << accepted << " accepted, " << refused
            << " refused as ill-formed\n";
  EXPECT_GT(accepted, 50);
}

// 500 generated specifications, with and without --2AgentsOnly, translated in
// process: when the product's check passes a text, the reader does too; when
// it refuses one, the reader finds a fault of the same check.
TEST(WellFormedOutput, GeneratedSpecificationsAgreeWithTheReader) {
  const std::string python = VELOR_PYTHON;
  if (python.empty()) GTEST_SKIP() << "no Python interpreter to generate the specifications";
  ScratchDir dir;
  const fs::path generated = dir.path() / "specs";
  const testing::RunResult gen = dir.run_program(
      python, {std::string(VELOR_SOURCE_DIR) + "/tests/support/generate_protocols.py",
               generated.string(), "500"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  std::vector<fs::path> specs;
  for (const auto& e : fs::directory_iterator(generated)) specs.push_back(e.path());
  std::sort(specs.begin(), specs.end());
  ASSERT_EQ(specs.size(), 500u);
  std::map<std::string, int> outcomes;
  for (const fs::path& spec : specs) {
    const std::string text = read_file(spec);
    for (bool two : {false, true}) {
      RunRequest request;
      request.text = text;
      request.options.two_agents_only = two;
      const TranslationRun run = run_translation(request);
      if (run.ending.kind == RunEnding::Kind::Rejection) {
        ++outcomes["parser rejection"];
        continue;
      }
      // A text the product's check refuses is still in the run.
      if (!run.ending.succeeded() && !run.ending.ill_formed) {
        ++outcomes[failure_name(run.ending.failure)];
        continue;
      }
      const std::string label = spec.filename().string() + (two ? " --2AgentsOnly" : "");
      const CompletionReader reader(run.output);
      if (!run.ending.ill_formed) {
        ++outcomes["OK"];
        EXPECT_TRUE(reader.passes()) << label << ": " << reader.faults().front();
      } else {
        const IllFormedOutputFailure::Detail& d = *run.ending.ill_formed;
        ++outcomes["IllFormedOutput " + d.check];
        EXPECT_TRUE(reader.has_fault(d.check) || (d.check == "W2" && reader.has_fault("syntax")))
            << label << ": " << d.check << " " << d.problem;
      }
    }
  }
  for (const auto& [what, n] : outcomes) std::cout << "generated: " << n << " " << what << "\n";
  EXPECT_GT(outcomes["OK"], 100);
}

}  // namespace
}  // namespace velor
