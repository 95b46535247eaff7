// The concrete search as the completion's soundness oracle: on every
// example, every leaking fixture and generated specifications whose models
// run, no secret the search reveals may be proved, and every ground term the
// search reaches must be recognised by the completed automaton in the state
// it should reach (the intruder's knowledge in qnet, a role's state fact in
// the state of its initial transition).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/attack_search.h"
#include "check/completion.h"
#include "check/executability.h"
#include "check/model_limits.h"
#include "check/ground_membership.h"
#include "check/properties.h"
#include "check/translated_model.h"
#include "support/binary_runner.h"
#include "support/child_limits.h"
#include "support/examples.h"
#include "support/sanitizers.h"

namespace velor::check {
namespace {

namespace fs = std::filesystem;

// What the oracle found on one file.
struct Finding {
  bool translated = false;
  bool runs = false;  // every protocol rule fired in the search
  std::vector<std::string> faults;
  bool child_failed = false;
};

std::string term_text(const TimbukFile& f, const PlainTerm& t) {
  std::string s = f.symbols[static_cast<size_t>(t.symbol)];
  if (t.args.empty()) return s;
  s += "(";
  for (size_t k = 0; k < t.args.size(); ++k) s += (k ? "," : "") + term_text(f, t.args[k]);
  return s + ")";
}

// The oracle on one file, in this process; one line per fault.
std::string oracle(const std::string& path) {
  const TranslatedModel m = translate_model(path);
  if (!m.translated) return "SKIP\n";
  Completion c(m.file, Limits{});
  const Outcome outcome = c.run();
  std::vector<char> protocol(m.file.rules.size(), 0);
  for (size_t k = 0; k < m.rules.size() && k < protocol.size(); ++k) protocol[k] = m.rules[k].protocol;
  const Executability runs_at_fixpoint = check_executability(m.file, c, protocol, outcome == Outcome::Fixpoint);
  const ModelLimits limits = find_model_limits(m.file, protocol);
  VerdictInputs in;
  in.complete = outcome == Outcome::Fixpoint;
  in.outcome = outcome;
  in.executability = &runs_at_fixpoint;
  in.limits = &limits;
  // The completion's verdicts alone: the search's own findings are what
  // they are checked against.
  const std::vector<SecretResult> verdicts = decide_secrets(m.file, c, in, {});
  const SearchOutcome s = search_model(m.file, m.rules, m.names, SearchBounds{});
  std::string out = "TRANSLATED\n";
  bool runs = true;
  for (size_t k = 0; k < m.rules.size() && k < s.fired.size(); ++k) runs = runs && (!m.rules[k].protocol || s.fired[k]);
  if (runs) out += "RUNS\n";
  for (const AttackResult& r : s.results) {
    if (!r.found || r.item >= verdicts.size()) continue;
    if (verdicts[r.item].verdict == Verdict::Proved) {
      out += "FAULT secret " + verdicts[r.item].label + " is proved, but the run reveals " + r.instance + "\n";
    }
  }
  if (outcome != Outcome::Fixpoint) return out;
  size_t shown = 0;
  for (const ReachedTerm& t : s.reached) {
    if (recognises(c.automaton(), t.term, t.state)) continue;
    if (++shown > 3) break;
    out += "FAULT " + term_text(m.file, t.term) + " is reached but not recognised in " +
           m.file.states[static_cast<size_t>(t.state)] + "\n";
  }
  return out;
}

// The oracle in a child whose processor time is bounded (60 s, 900 s in the
// sanitizer build: the slowest example takes about 13 s).
Finding oracle_in_child(const std::string& path) {
  Finding f;
#if defined(VELOR_TEST_SANITIZED)
  constexpr double kOracleSeconds = 900;
#else
  constexpr double kOracleSeconds = 60;
#endif
  const velor::testing::ForkedRun run = velor::testing::run_forked(
      [&](std::string* text) {
        try {
          *text = oracle(path);
        } catch (const std::exception& e) {
          *text = std::string("FAULT exception: ") + e.what() + "\n";
        }
        return 0;
      },
      kOracleSeconds);
  const std::string& text = run.text;
  if (run.usage.status() != 0) {
    f.child_failed = true;
    f.faults.push_back("the oracle's child ended with status " + std::to_string(run.usage.status()));
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line == "TRANSLATED") f.translated = true;
    if (line == "RUNS") f.runs = true;
    if (line.rfind("FAULT ", 0) == 0) f.faults.push_back(line.substr(6));
  }
  return f;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".if") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AttackSoundness, NoRevealedSecretIsProvedAndEveryReachedTermIsRecognised) {
  std::vector<std::string> files = files_in(velor::testing::examples_dir());
  const size_t examples = files.size();
  const std::vector<std::string> leaking = files_in(fs::path(VELOR_SOURCE_DIR) / "tests/check/fixtures/leaking");
  files.insert(files.end(), leaking.begin(), leaking.end());
  // An empty directory would pass unseen.
  ASSERT_GT(examples, 0u);
  ASSERT_FALSE(leaking.empty());
  size_t faults = 0;
  for (const std::string& file : files) {
    const Finding f = oracle_in_child(file);
    for (const std::string& why : f.faults) {
      ADD_FAILURE() << file << ": " << why;
      ++faults;
    }
  }
  EXPECT_EQ(faults, 0u);
}

TEST(AttackSoundness, GeneratedSpecificationsThatRun) {
  if (std::string(VELOR_PYTHON).empty()) GTEST_SKIP() << "no Python interpreter";
#if defined(VELOR_TEST_SANITIZED)
  const size_t wanted = 30;  // the sanitizer build is ten to twenty times slower
#else
  const size_t wanted = 300;
#endif
  const velor::testing::ScratchDir dir;
  // About half the generated protocols translate; twice as many as wanted
  // and a margin.
  const velor::testing::RunResult gen = dir.run_program(
      VELOR_PYTHON, {std::string(VELOR_SOURCE_DIR) + "/tests/support/generate_protocols.py",
                     dir.path().string(), std::to_string(2 * wanted + 100), "--running"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  size_t translated = 0, running = 0, faults = 0;
  for (const std::string& file : files_in(dir.path())) {
    if (translated == wanted) break;
    const Finding f = oracle_in_child(file);
    for (const std::string& why : f.faults) {
      if (faults < 40) ADD_FAILURE() << fs::path(file).filename().string() << ": " << why;
      ++faults;
    }
    if (!f.translated) continue;
    ++translated;
    if (f.runs) ++running;
  }
  std::printf("%zu of %zu generated specifications run\n", running, translated);
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(translated, wanted);
  // A file counts only when every protocol rule fires in the search.
  EXPECT_GE(running * 10, translated * 8) << running << " of " << translated << " run";
}

}  // namespace
}  // namespace velor::check
