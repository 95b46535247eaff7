// Runs the built binary on damaged and hostile specifications made here
// (truncated and corrupted examples, random bytes, huge and deep inputs,
// protocols whose honest session cycles, branches or grows) and checks that
// every run ends with one of the three outcomes, with status files that agree
// with it, within its bounds of processor time and memory.
//
// The bounds hold the child's processor time (user plus system), which a
// loaded machine hardly changes, with a wide margin over what the runs take
// (the hardening benchmark, bench/hardening.py, measures the 10 s and 2 GiB
// promise itself); the runner's wall-clock backstop only catches hangs. The
// memory bound is measured on optimised builds; a debug or sanitizer build
// gets a minute of processor time per run and skips the largest inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/prior_blowup.h"
#include "support/sanitizers.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::read_if_exists;
using testing::ScratchDir;
using testing::write_file;

// The processor time a run may take: twice the promise, as a margin for a
// loaded machine (the slowest run here takes about 5 s).
#if defined(NDEBUG) && !defined(VELOR_TEST_SANITIZED)
constexpr bool kMeasured = true;
constexpr double kCpuSecondsBound = 20.0;
#else
constexpr bool kMeasured = false;
constexpr double kCpuSecondsBound = 60.0;
#endif
// The child is stopped past this much processor time.
constexpr double kCpuSecondsLimit = kCpuSecondsBound + 10;
constexpr long kRssBoundKb = 2L * 1024 * 1024;

struct Outcome {
  int status = -1;  // exit status, 128 + signal, or -1 when it was stopped
  bool stopped = false;
  double cpu_seconds = 0;
  long max_rss_kb = 0;
  std::string out;
};

// Runs `binary` with `args` in `dir`, standard input from `stdin_path`,
// standard output (or /dev/null) and error into files, its processor time
// limited to kCpuSecondsLimit (and its address space to `address_space`
// bytes when not 0).
Outcome run_binary(const std::string& binary, const fs::path& dir,
                   const std::vector<std::string>& args, bool keep_stdout,
                   const char* stdin_path = "/dev/null", size_t address_space = 0) {
  testing::ChildSetup setup;
  setup.stdin_path = stdin_path;
  setup.keep_stdout = keep_stdout;
  setup.cpu_seconds = kCpuSecondsLimit;
  if (address_space != 0) {
    setup.in_child = [address_space] {
      struct rlimit as {address_space, address_space};
      ::setrlimit(RLIMIT_AS, &as);
    };
  }
  testing::RunResult r = testing::run_child_in(dir, binary, args, setup);
  Outcome o;
  o.stopped = r.status == -1 || r.out_of_time;
  o.cpu_seconds = r.cpu_seconds;
  o.max_rss_kb = r.max_rss_kb;
  o.status = o.stopped ? -1 : r.status;
  o.out = std::move(r.out);
  return o;
}

Outcome run_velor_binary(const fs::path& dir, const std::vector<std::string>& args,
                         bool keep_stdout, const char* stdin_path = "/dev/null",
                         size_t address_space = 0) {
  return run_binary(VELOR_BINARY, dir, args, keep_stdout, stdin_path, address_space);
}

enum class Expect { Any, Ok, No, Rejected, Unwritable };

const char* expect_name(Expect e) {
  switch (e) {
    case Expect::Any: return "any outcome";
    case Expect::Ok: return "OK";
    case Expect::No: return "NO";
    case Expect::Rejected: return "a rejection";
    case Expect::Unwritable: return "exit status 2";
  }
  return "?";
}

bool is_number(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "   Translation: " + seconds with two decimals + " seconds".
bool is_statistics(const std::string& s) {
  const std::string head = "   Translation: ", tail = " seconds";
  if (s.size() < head.size() + tail.size() + 4 || s.rfind(head, 0) != 0 ||
      s.compare(s.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string number = s.substr(head.size(), s.size() - head.size() - tail.size());
  const size_t dot = number.find('.');
  return dot != std::string::npos && dot + 3 == number.size() &&
         is_number(number.substr(0, dot)) && is_number(number.substr(dot + 1));
}

// `s` with every occurrence of the word `word` (not inside a longer
// identifier) replaced by `by`.
std::string replace_word(const std::string& s, const std::string& word, const std::string& by) {
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = s.find(word, i);
    if (at == std::string::npos) break;
    const size_t end = at + word.size();
    const bool whole = (at == 0 || !ident(s[at - 1])) && (end == s.size() || !ident(s[end]));
    out.append(s, i, at - i);
    out += whole ? by : word;
    i = end;
  }
  out.append(s, i, std::string::npos);
  return out;
}

struct RunSpec {
  std::vector<std::string> options;
  Expect expect = Expect::Any;
  // --output names a directory that does not exist.
  bool missing_directory = false;
  // Standard output goes to /dev/null (for runs that print gigabytes).
  bool discard_stdout = false;
  // The most bytes standard error may receive.
  size_t max_stderr = SIZE_MAX;
  // The specification file name given to velor ("" reads standard input),
  // standard input, and a limit on the address space (0: none).
  std::string file = "spec.if";
  const char* stdin_path = "/dev/null";
  size_t address_space = 0;
  // A text the report's comment must hold, when not empty.
  std::string comment;
};

RunSpec expecting(Expect e) {
  RunSpec r;
  r.expect = e;
  return r;
}

RunSpec with_options(std::vector<std::string> options) {
  RunSpec r;
  r.options = std::move(options);
  return r;
}

RunSpec unwritable(Expect e) {
  RunSpec r;
  r.expect = e;
  r.missing_directory = true;
  return r;
}

// Translates `spec` (written to a file in a fresh directory) as `run` says
// and checks the outcome class, the status files, the time and the memory.
// Returns the status file text ("OK", "NO", or "" when there is none).
std::string check_run(const std::string& what, const std::string& spec, RunSpec run = {}) {
  std::string trace = what;
  for (const std::string& o : run.options) trace += " " + o;
  SCOPED_TRACE(trace);
  const bool missing_directory = run.missing_directory;
  const Expect expect = run.expect;
  ScratchDir dir;
  write_file(dir.path() / "spec.if", spec);
  fs::create_directories(dir.path() / "out");
  std::vector<std::string> options = run.options;
  options.push_back("--output");
  options.push_back(missing_directory ? "missing" : "out");
  options.push_back(run.file);
  const Outcome o = run_velor_binary(dir.path(), options, !run.discard_stdout, run.stdin_path,
                                     run.address_space);
  if (o.stopped) {
    ADD_FAILURE() << "stopped: still running after " << o.cpu_seconds
                  << " s of processor time, or hung";
    return "";
  }
  EXPECT_LE(o.cpu_seconds, kCpuSecondsBound) << "took " << o.cpu_seconds << " s";
  if (kMeasured) {
    EXPECT_LE(o.max_rss_kb, kRssBoundKb) << "used " << o.max_rss_kb << " KB";
  }

  EXPECT_LE(fs::file_size(dir.path() / ".stderr"), run.max_stderr);
  const fs::path out = dir.path() / "out";
  const auto status = read_if_exists(out / "translator_status.txt");
  const auto users = read_if_exists(out / "nbusers.txt");
  const auto stats = read_if_exists(out / "statstrad.txt");
  const auto report = read_if_exists(out / "VELOR_OUTPUT.txt");
  switch (o.status) {
    case 0:
      EXPECT_FALSE(missing_directory);
      if (!status || !users || !stats) {
        ADD_FAILURE() << "exit status 0 without the status files";
        return "";
      }
      if (*status == "OK") {
        EXPECT_FALSE(report) << "a report beside OK";
        EXPECT_TRUE(is_number(*users)) << *users;
        EXPECT_TRUE(is_statistics(*stats)) << *stats;
      } else {
        EXPECT_EQ(*status, "NO");
        EXPECT_EQ(*users, "NO");
        EXPECT_EQ(*stats, "");
        EXPECT_TRUE(report && report->rfind("SUMMARY\n   INCONCLUSIVE\n", 0) == 0);
        if (report && !run.comment.empty()) {
          EXPECT_NE(report->find("COMMENTS\n   " + run.comment), std::string::npos) << *report;
        }
        if (!run.discard_stdout) {
          EXPECT_EQ(o.out, "") << "nothing is printed on a failure";
        }
      }
      break;
    case 255:
      EXPECT_FALSE(status || users || stats || report) << "status files after a rejection";
      if (!run.discard_stdout) {
        EXPECT_TRUE(!o.out.empty() && o.out.back() == '\n') << o.out;
      }
      break;
    case 2:
      EXPECT_TRUE(missing_directory);
      break;
    default:
      ADD_FAILURE() << "exit status " << o.status << (o.status > 128 ? " (a signal)" : "");
  }
  const std::string got = o.status == 0 && status ? *status : "";
  switch (expect) {
    case Expect::Any: break;
    case Expect::Ok: EXPECT_EQ(got, "OK") << "expected " << expect_name(expect); break;
    case Expect::No: EXPECT_EQ(got, "NO") << "expected " << expect_name(expect); break;
    case Expect::Rejected: EXPECT_EQ(o.status, 255) << "expected " << expect_name(expect); break;
    case Expect::Unwritable: EXPECT_EQ(o.status, 2) << "expected " << expect_name(expect); break;
  }
  return got;
}

std::vector<fs::path> example_files() { return testing::bundled_examples(); }

std::string example(const std::string& name) {
  return read_file(testing::example_path(name));
}

const std::vector<std::string> kOptionSets[] = {
    {}, {"--2AgentsOnly"}, {"--CoarserAbstractions"}, {"--prouve"},
    {"--2AgentsOnly", "--CoarserAbstractions", "--prouve"}};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Every example cut at sixteen places, among them inside a token.
TEST(Damaged, TruncatedExamples) {
  ASSERT_FALSE(example_files().empty()) << testing::examples_dir();
  for (const fs::path& p : example_files()) {
    const std::string text = read_file(p);
    for (size_t k = 0; k < 16; ++k) {
      const size_t cut = text.size() * k / 16 + (k % 3);
      check_run(p.filename().string() + " cut at " + std::to_string(cut),
                text.substr(0, std::min(cut, text.size())));
    }
  }
}

// Random bytes, and random sequences of the format's words and punctuation.
TEST(Damaged, RandomInput) {
  std::mt19937 rng(20240611);
  for (size_t len : {1u, 7u, 100u, 4096u, 65536u}) {
    std::string s(len, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    check_run("random bytes of length " + std::to_string(len), s);
  }
  const std::vector<std::string> words = {
      "section signature:", "section types:", "section inits:", "section rules:",
      "section properties:", "initial_state", "step", "iknows", "secret", "contains",
      "state_A", "(", ")", ",", ".", ":=", "=>", "=[exists", "]", "A", "B", "a", "b",
      ":", "agent", "text", "pair", "crypt", "scrypt", "inv", "apply", "witness",
      "request", "not", "equal(", "&", "-->", "\n", " ", "*", "->", "{", "}", "set("};
  for (int round = 0; round < 40; ++round) {
    std::string s;
    const size_t n = 20 + rng() % 2000;
    for (size_t i = 0; i < n; ++i) s += words[rng() % words.size()] + " ";
    check_run("random words, round " + std::to_string(round), s);
  }
}

// Carriage returns, NUL bytes and bytes above 127.
TEST(Damaged, UnusualBytes) {
  const std::string pk = example("pk_two_roles.if");
  ASSERT_FALSE(example_files().empty()) << testing::examples_dir();
  for (const fs::path& p : example_files()) {
    std::string crlf;
    for (char c : read_file(p)) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // The carriage return is a character no rule accepts.
    check_run(p.filename().string() + " with CR LF line ends", crlf, expecting(Expect::No));
  }
  check_run("only NUL bytes", std::string(1000, '\0'), expecting(Expect::No));
  check_run("a NUL byte first", std::string(1, '\0') + pk, expecting(Expect::No));
  for (size_t at : {pk.size() / 3, pk.size() / 2, pk.size() - 5}) {
    std::string s = pk;
    s.insert(at, 1, '\0');
    check_run("a NUL byte at " + std::to_string(at), s);
  }
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // In a comment the bytes are skipped; anywhere else they end the parse.
  check_run("bytes above 127 in a comment", "%" + high + "\n" + pk, expecting(Expect::Ok));
  check_run("bytes above 127 first", high + pk, expecting(Expect::No));
  std::string in_name = pk;
  in_name.replace(in_name.find("dummy_nonce"), 5, "d\xc3\xa9mmy");
  check_run("a UTF-8 letter in a name", in_name, expecting(Expect::No));
}

// Terms and types nested 100,000 levels, and a million-character identifier.
TEST(Damaged, DeepAndLongInput) {
  const std::string pk = example("pk_two_roles.if");
  const std::string deep = repeat("pair(a,", 100000) + "a" + repeat(")", 100000);
  std::string in_rule = pk;
  in_rule.replace(in_rule.find("iknows(crypt(Kb,Nb))"), 20, "iknows(" + deep + ")");
  check_run("a term 100,000 levels deep in a rule", in_rule, expecting(Expect::No));
  std::string in_init = pk;
  in_init.replace(in_init.find("iknows(ki)"), 10, "iknows(" + deep + ")");
  check_run("a term 100,000 levels deep in the initial state", in_init, expecting(Expect::No));
  std::string in_type = pk;
  in_type.replace(in_type.find("Na, Nb, dummy_nonce : text"), 26,
                  "Na, Nb, dummy_nonce : " + repeat("set(", 100000) + "text" +
                      repeat(")", 100000));
  check_run("a type 100,000 levels deep", in_type, expecting(Expect::No));
  check_run("only opening parentheses", "section signature:\nf : " + repeat("(", 1000000));

  const std::string name(1000000, 'k');
  std::string long_constant = pk;
  long_constant.replace(long_constant.find("iknows(ki)."), 10, "iknows(" + name + ")");
  check_run("a constant of a million characters", long_constant);
  std::string long_state = pk;
  for (size_t at; (at = long_state.find("state_Bob")) != std::string::npos;) {
    long_state.replace(at, 9, "state_B" + name);
  }
  check_run("a state symbol of a million characters", long_state);
  check_run("a variable of a million characters",
            "section signature:\nsection types:\nX" + name + " : agent\n");
}

// Inputs that once read past the end of their text or through an empty
// pool (both fault quietly in an optimised build; the sanitizer build
// reports them): every program ends with its ordinary outcome.
TEST(Damaged, InputsThatOnceReadOutOfBounds) {
  // A compound type whose argument token "(-)" reads no argument, as the
  // last bytes of the text (no line feed).
  const std::string type_without_arguments = "section signature:section types:m:f(-)";
  // A constant transition given twice before any transition with arguments.
  const std::string constant_twice =
      "Ops i:0 f:1\nVars x\nTRS R\nf(x) -> x\nAutomaton A\nStates qi\nFinal States qi\n"
      "Prior\ni -> qi\ni -> qi\nTransitions\nApproximation N\nStates qi\nRules\n";
  ASSERT_EQ(type_without_arguments.size(), 38u);
  struct Case {
    const char* what;
    std::string binary;
    std::vector<std::string> args;
    int status;
    const char* out;  // a fragment of standard output ("" for none expected)
  };
  const std::vector<Case> cases = {
      {"velor", VELOR_BINARY, {"--output", "out", "spec.if"}, 0, ""},
      {"velor-explain", VELOR_EXPLAIN_BINARY, {"spec.if"}, 1, "syntax error"},
      {"velor-check", VELOR_CHECK_BINARY, {"spec.if"}, 2, ""},
      {"velor-check --input", VELOR_CHECK_BINARY, {"--input", "twice.timbuk"}, 0,
       "fixpoint after 0 completion steps; 1 states, 1 transitions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.path() / "spec.if", type_without_arguments);
    write_file(dir.path() / "twice.timbuk", constant_twice);
    fs::create_directories(dir.path() / "out");
    const Outcome o = run_binary(c.binary, dir.path(), c.args, true);
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(o.status, c.status) << o.out << read_file(dir.path() / ".stderr");
    EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    if (c.binary == VELOR_BINARY) {
      EXPECT_EQ(read_if_exists(dir.path() / "out" / "translator_status.txt"), "NO");
    } else if (c.status == 2) {
      EXPECT_NE(read_file(dir.path() / ".stderr").find("spec.if:1:36: syntax error"),
                std::string::npos);
    }
  }
}

// A missing output directory: exit status 2 on every path.
TEST(Damaged, MissingOutputDirectory) {
  check_run("success path", example("pk_two_roles.if"), unwritable(Expect::Unwritable));
  check_run("reported failure", "garbage", unwritable(Expect::Unwritable));
  check_run("rejection", example("wmf_lhs_gives.if"), unwritable(Expect::Rejected));
}

// One role of `steps` rules that fire one after the other; with `dead_ends`,
// a rule that is runnable at every step and leads nowhere.
std::string chain_protocol(int steps, bool dead_ends) {
  std::string s =
      "section signature:\nstate_R : agent * nat -> fact\nsection types:\nA : agent\n"
      "a : agent\nsec : protocol_id\nsection inits:\n"
      "initial_state init1 := state_R(a,c0).iknows(a).iknows(i)\nsection rules:\n"
      "step s0 (A) := state_R(A,c0).iknows(start) =[exists Na]=> "
      "state_R(A,c1).iknows(m1).secret(Na,sec,a)\n";
  for (int k = 1; k < steps; ++k) {
    const std::string a = std::to_string(k), b = std::to_string(k + 1);
    s += "step s" + a + " (A) := state_R(A,c" + a + ").iknows(m" + a + ") => state_R(A,c" + b +
         ").iknows(m" + b + ")\n";
  }
  const std::string n = std::to_string(steps);
  s += "step last (A) := state_R(A,c" + n + ").iknows(m" + n + ") => state_R(A,c" + n + "x)\n";
  if (dead_ends) s += "step dead (A,N,X) := state_R(A,N).iknows(X) => state_S(A).iknows(z)\n";
  return s + "section properties:\nproperty p (A) := x\n";
}

// Two roles that take turns for `steps` rules; each rule receives any
// message X and sends it wrapped in `wrap` applications of f (and, with
// `branches`, there are two such rules at every step, sending f(X) and g(X)).
// The last rule sends nothing.
std::string turn_protocol(int steps, int wrap, bool branches) {
  std::string s =
      "section signature:\nstate_R : agent * agent * nat * nat -> fact\n"
      "state_Q : agent * agent * nat * nat -> fact\nsection types:\nA, B : agent\n"
      "a, b : agent\nX : message\nSID, 1 : nat\nsec : protocol_id\nsection inits:\n"
      "initial_state init1 := state_R(a,b,s0,1).state_Q(b,a,s0,1).iknows(a).iknows(i)\n"
      "section rules:\n"
      "step r0 (A,B,SID) := state_R(A,B,s0,SID).iknows(start) =[exists Na]=> "
      "state_R(A,B,s1,SID).iknows(Na).secret(Na,sec,b)\n";
  for (int k = 1; k <= steps; ++k) {
    const bool q = k % 2 == 1;
    const int from = q ? (k - 1) / 2 : k / 2;
    const std::string role = q ? "Q" : "R";
    const std::string lhs = "state_" + role + "(A,B,s" + std::to_string(from) + ",SID).iknows(X)";
    const std::string next = "state_" + role + "(A,B,s" + std::to_string(from + 1) + ",SID)";
    if (k == steps) {  // the last rule sends nothing: the session ends
      s += "step t" + std::to_string(k) + " (A,B,SID,X) := " + lhs + " => " + next + "\n";
      break;
    }
    s += "step t" + std::to_string(k) + " (A,B,SID,X) := " + lhs + " => " + next + ".iknows(" +
         repeat("f(", wrap) + "X" + repeat(")", wrap) + ")\n";
    if (branches) {
      s += "step u" + std::to_string(k) + " (A,B,SID,X) := " + lhs + " => " + next +
           ".iknows(g(X))\n";
    }
  }
  return s + "section properties:\nproperty p (A) := x\n";
}

// An honest session whose states come back to earlier values.
TEST(Damaged, CyclicSession) {
  const std::string cyclic =
      "section signature:\nstate_A : agent * agent * nat * nat -> fact\n"
      "state_B : agent * agent * nat * nat -> fact\nsection types:\nA, B : agent\n"
      "a, b : agent\nSID, 0, 1 : nat\nM : message\nsec : protocol_id\nsection inits:\n"
      "initial_state init1 := state_A(a,b,0,1).state_B(b,a,0,1).iknows(a).iknows(i)\n"
      "section rules:\n"
      "step s0 (A,B,SID) := state_A(A,B,0,SID).iknows(start) =[exists Na]=> "
      "state_A(A,B,1,SID).iknows(Na).secret(Na,sec,b)\n"
      "step s1 (B,A,SID,M) := state_B(B,A,0,SID).iknows(M) => state_B(B,A,1,SID).iknows(M)\n"
      "step s2 (A,B,SID,M) := state_A(A,B,1,SID).iknows(M) => state_A(A,B,0,SID).iknows(M)\n"
      "step s3 (B,A,SID,M) := state_B(B,A,1,SID).iknows(M) => state_B(B,A,0,SID).iknows(M)\n"
      "section properties:\nproperty p (A) := x\n";
  for (const auto& options : kOptionSets) {
    check_run("a cyclic protocol", cyclic, with_options(options));
  }
}

// Two runnable rules at every step of the honest session (in proof mode a
// role may also fire twice in a row): 2^12 executions, and with 20 steps
// more session steps than the simulator allows.
TEST(Damaged, BranchingSession) {
  for (const auto& options : kOptionSets) {
    check_run("branching at each of 12 steps", turn_protocol(12, 1, true), with_options(options));
    if (!kMeasured) return;
  }
}

TEST(Damaged, HeavilyBranchingSession) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  for (const auto& options : kOptionSets) {
    check_run("branching at each of 20 steps", turn_protocol(20, 1, true), with_options(options));
  }
}

// Honest sessions of thousands of rules (of hundreds in the slower builds);
// with a dead end at each step, every step ends one more execution, each as
// long as its path.
TEST(Damaged, LongSessions) {
  const int chain = kMeasured ? 9000 : 400, dead_ends = kMeasured ? 5000 : 200;
  check_run("a chain of " + std::to_string(chain) + " rules", chain_protocol(chain, false),
            with_options({"--prouve"}));
  check_run("a chain of " + std::to_string(dead_ends) + " rules with a dead end at each",
            chain_protocol(dead_ends, true), with_options({"--prouve"}));
}

// Each rule wraps the message it receives in many more levels, so the
// messages of the session grow far deeper than any parsed term.
TEST(Damaged, GrowingMessages) {
  check_run("messages that grow 1,900 levels a step", turn_protocol(40, 1900, false));
  check_run("messages that grow 1,000 levels a step", turn_protocol(20, 1000, false),
            with_options({"--prouve"}));
  // Messages that double at each step as trees while the store grows by one
  // term.
  std::string doubling = turn_protocol(64, 1, false);
  for (size_t at; (at = doubling.find("iknows(f(X))")) != std::string::npos;) {
    doubling.replace(at, 12, "iknows(pair(X,X))");
  }
  for (const auto& options : kOptionSets) {
    check_run("messages that double at each step", doubling, [&] {
      RunSpec r = with_options(options);
      r.expect = Expect::No;
      return r;
    }());
  }
  // Every branch builds 600 new levels a step, and every one of the 2^15
  // sessions ends in a rule with a variable it never receives, whose
  // diagnostic names the whole message.
  std::string unbound = turn_protocol(16, 600, true);
  const std::string last = "step t16 (A,B,SID,X) := ";
  const size_t at = unbound.find(last);
  ASSERT_NE(at, std::string::npos);
  unbound.replace(at, last.size(), "step t16 (A,B,SID,X,Y) := ");
  unbound.replace(unbound.find("\n", at), 1, ".iknows(pair(Y,X))\n");
  unbound.replace(unbound.find("X : message"), 11, "X, Y : message");
  RunSpec run = expecting(Expect::No);
  run.max_stderr = 2u << 20;
  if (kMeasured) check_run("branches that end in an unbound variable", unbound, run);
}

// Two roles R and Q that take turns for `steps` rules after the first; every
// state carries `width` text arguments that the rules pass on; each rule
// receives any message X and sends `send` (a term over X); with `twins`
// every rule is written twice. The last rule sends nothing.
std::string turns(int steps, int width, bool twins, const std::string& send) {
  std::string extra, dummies, sig = "agent * agent * nat * nat";
  for (int k = 1; k <= width; ++k) {
    extra += ",V" + std::to_string(k);
    dummies += ",d";
    sig += " * text";
  }
  std::string s = "section signature:\nstate_R : " + sig + " -> fact\nstate_Q : " + sig +
                  " -> fact\nsection types:\nA, B : agent\na, b : agent\nX : message\n"
                  "SID, 1 : nat\nd, Na : text\nsec : protocol_id\n";
  if (width > 0) s += extra.substr(1) + " : text\n";
  s += "section inits:\ninitial_state init1 := state_R(a,b,s0,1" + dummies + ").state_Q(b,a,s0,1" +
       dummies + ").iknows(a).iknows(i)\nsection rules:\n"
       "step r0 (A,B,SID" + extra + ") := state_R(A,B,s0,SID" + extra +
       ").iknows(start) =[exists Na]=> state_R(A,B,s1,SID" + extra +
       ").iknows(Na).secret(Na,sec,b)\n";
  for (int k = 1; k <= steps; ++k) {
    const std::string role = k % 2 ? "Q" : "R";
    const int at = k % 2 ? (k - 1) / 2 : k / 2;
    std::string rule = "step t" + std::to_string(k) + " (A,B,SID,X" + extra + ") := state_" + role +
                       "(A,B,s" + std::to_string(at) + ",SID" + extra + ").iknows(X) => state_" +
                       role + "(A,B,s" + std::to_string(at + 1) + ",SID" + extra + ")";
    if (k < steps) rule += ".iknows(" + send + ")";
    s += rule + "\n";
    if (twins) s += rule + "\n";
  }
  return s + "section properties:\nproperty p (A) := x\n";
}

// The benchmark's chain family (bench/generate.py): two roles whose n rules
// chain message by message.
std::string bench_chain(int n) {
  std::string s =
      "section signature:\nstate_Alice : agent * agent * symmetric_key * text * nat * nat -> fact\n"
      "state_Bob : agent * agent * symmetric_key * text * nat * nat -> fact\nsection types:\n"
      "A, B : agent\nK : symmetric_key\nNa, dummy_nonce : text\nSID";
  for (int k = 0; k <= n + 1; ++k) s += ", " + std::to_string(k);
  s += " : nat\na, b : agent\nk : symmetric_key\nsec_na : protocol_id\n";
  for (int k = 1; k <= n; ++k) s += (k > 1 ? ", t" : "t") + std::to_string(k);
  s += " : protocol_id\nsection inits:\ninitial_state init1 := state_Alice(a,b,k,dummy_nonce,0,1)."
       "state_Bob(b,a,k,dummy_nonce,1,1).iknows(a).iknows(b).iknows(i)\nsection rules:\n"
       "step step_0 (A,B,K,Na,SID) :=\n state_Alice(A,B,K,dummy_nonce,0,SID).iknows(start)\n"
       " =[exists Na]=>\n state_Alice(A,B,K,Na,2,SID).iknows(scrypt(K,pair(t1,Na))).secret(Na,sec_na,b)\n";
  for (int k = 1; k < n; ++k) {
    const bool bob = k % 2 == 1;
    const std::string role = bob ? "Bob" : "Alice", me = bob ? "B" : "A", peer = bob ? "A" : "B";
    const std::string before = k == 1 ? "dummy_nonce" : "Na";
    const std::string send =
        k < n - 1 ? ".iknows(scrypt(K,pair(t" + std::to_string(k + 1) + ",Na)))" : "";
    s += "step step_" + std::to_string(k) + " (" + me + "," + peer + ",K,Na,SID) :=\n state_" + role +
         "(" + me + "," + peer + ",K," + before + "," + std::to_string(k) + ",SID).iknows(scrypt(K,pair(t" +
         std::to_string(k) + ",Na)))\n =>\n state_" + role + "(" + me + "," + peer + ",K,Na," +
         std::to_string(k + 2) + ",SID)" + send + "\n";
  }
  return s + "section properties:\nproperty secrecy_of_na (A,B) := [] (secret(Na,sec_na,b) => false)\n";
}

RunSpec expecting_no(const std::string& comment) {
  RunSpec r = expecting(Expect::No);
  r.comment = comment;
  return r;
}

// The inputs that once took minutes or gigabytes, at the sizes of the
// hardening benchmark or larger (each took 15 s to several minutes, or 2.6
// to 16 GB, before its bound).
TEST(Damaged, HardeningFamilies) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  // Two equal rules at every step and states of 300 arguments: the
  // executions double at every step, each step costs thousands of matchings.
  check_run("two equal rules at every step", turns(80, 300, true, "f(X)"),
            expecting_no("The simulation of the honest session needs more matching"));
  // pair(X,X) of what was received: the messages double as trees.
  check_run("messages that double for 22 steps", turns(22, 0, false, "pair(X,X)"),
            expecting_no("The honest session builds states and messages too large"));
  const std::string pk = example("pk_two_roles.if");
  const size_t rule_start = pk.find("step step_1 "), rule_end = pk.find("step step_2 ");
  const std::string copies = pk.substr(0, rule_end) +
                             repeat(pk.substr(rule_start, rule_end - rule_start), 9999) +
                             pk.substr(rule_end);
  check_run("10,000 copies of one rule", copies, expecting_no("Some rules may be not fired"));
  std::string contains = pk;
  contains.insert(contains.find(".contains(a,set_1)"), repeat(".contains(a,set_1)", 100000));
  check_run("100,000 identical contains facts", contains, expecting(Expect::Ok));
  std::string inits = pk;
  const size_t init_start = inits.find("initial_state init1 := ");
  const size_t init_end = inits.find("section rules:");
  const std::string init = inits.substr(init_start, init_end - init_start);
  std::string more;
  for (int k = 2; k <= 100001; ++k) more += "initial_state init" + std::to_string(k) + init.substr(19);
  inits.insert(init_end, more);
  check_run("100,000 initial states with contains facts", inits, expecting(Expect::Ok));
  RunSpec chain = expecting_no("The simulation of the honest session exceeds the limit");
  chain.discard_stdout = true;
  check_run("a chain of 200,000 rules", bench_chain(200000), chain);
}

// A specification that never ends, as a file and as standard input: refused
// after its first 256 MiB. The address space is limited so that a fault
// here cannot take the machine's memory.
TEST(Damaged, EndlessInput) {
  RunSpec file = expecting_no("The specification is larger than 256 MiB");
  file.file = "/dev/zero";
#ifndef VELOR_TEST_SANITIZED  // the sanitizers reserve terabytes of address space
  file.address_space = size_t{3} << 30;
#endif
  check_run("/dev/zero", "", file);
  RunSpec in = file;
  in.file = "";
  in.stdin_path = "/dev/zero";
  check_run("a standard input that never ends", "", in);
}

// Running out of memory (here under a limit on the address space that the
// 512 MiB translation stack fits in, but not the 430 MB this chain needs) is
// reported with its own comment.
TEST(Damaged, OutOfMemoryHasItsOwnReport) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  RunSpec run = expecting_no("The translation of this specification needs more memory");
  run.address_space = size_t{768} << 20;
  run.discard_stdout = true;
  check_run("a chain of 100,000 rules in 768 MiB", bench_chain(100000), run);
}

// A 28 MB specification whose text would be 40 GB (500,000 prior instances
// of 40 KB): refused with its own comment before any of it is rendered.
TEST(Damaged, OutputLargerThanTheBound) {
  RunSpec run = expecting_no(
      "The completion-tool input for this specification would be larger than 8 GiB");
  run.discard_stdout = true;
  check_run("500,000 prior instances of 40 KB", testing::prior_blowup(2, 705, 20000), run);
}

// Types sections at the input limit: 24 million distinct unused agents
// (2.4 GB before their bound) end with their own comment; as many names as
// the input holds, all the same one, and 20 million distinct ones still
// translate.
TEST(Damaged, DeclarationsPastTheirBound) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  const std::string pk = example("pk_two_roles.if");
  const size_t at = pk.find("a, b : agent\n") + 13;
  auto with_names = [&](size_t distinct, size_t repeated) {
    std::string names;
    for (size_t k = 0; k < distinct; ++k) names += "c" + std::to_string(k) + ", ";
    names += repeat("c, ", repeated);
    std::string s = pk;
    s.insert(at, names + "c : agent\n");
    return s;
  };
  check_run("24,000,000 distinct agents", with_names(24000000, 0),
            expecting_no("The types section of this specification declares more names"));
  check_run("20,000,000 distinct agents", with_names(20000000, 0), expecting(Expect::Ok));
  check_run("80,000,000 repetitions of one agent", with_names(0, 80000000), expecting(Expect::Ok));
}

// Ten-megabyte inputs.
TEST(Damaged, LargeInputs) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  const size_t ten_mb = 10u << 20;
  const std::string pk = example("pk_two_roles.if");
  std::string comment = pk;
  while (comment.size() < ten_mb) comment += "% " + std::string(1000, 'c') + "\n";
  check_run("ten megabytes of comments after a protocol", comment, expecting(Expect::Ok));

  std::mt19937 rng(7);
  std::string bytes(ten_mb, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
  check_run("ten megabytes of random bytes", bytes, expecting(Expect::No));

  std::string types = pk;
  std::string decl;
  for (size_t i = 0; decl.size() < ten_mb; ++i) decl += "n" + std::to_string(i) + " : text\n";
  types.insert(types.find("section inits:"), decl);
  check_run("ten megabytes of type declarations", types);

  std::string rules = pk;
  std::string steps;
  for (size_t i = 0; steps.size() < ten_mb; ++i) {
    steps += "step x" + std::to_string(i) +
             " (A,B,Ka,Kb,Na,Nb,SID) := state_Bob(B,A,Kb,Ka,7,Na,Nb,SID).iknows(m" +
             std::to_string(i) + ") => state_Bob(B,A,Kb,Ka,8,Na,Nb,SID)\n";
  }
  rules.insert(rules.find("section properties:"), steps);
  check_run("ten megabytes of rules that never fire", rules);
}

// Ten megabytes of facts in the initial state: about a million facts go
// through every stage.
TEST(Damaged, LargeInitialKnowledge) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  std::string knows = example("pk_two_roles.if");
  std::string facts;
  for (size_t i = 0; facts.size() < (10u << 20); ++i) {
    facts += ".iknows(n" + std::to_string(i) + ")";
  }
  knows.insert(knows.find(".contains(a,set_1)"), facts);
  check_run("ten megabytes of initial knowledge", knows);
}

// The agents of a large example renamed to names of 3,000 characters: the
// number of prior terms stays the same, their text grows (2.5 GB of output).
TEST(Damaged, LargeInitialAutomaton) {
  if (!kMeasured) GTEST_SKIP() << "measured on optimised builds only";
  std::string s = read_file(testing::examples_dir() / "large" / "many_agents.if");
  for (const std::string agent : {"trent", "srv", "bob", "u", "c"}) {
    s = replace_word(s, agent, agent + std::string(3000, 'x'));
  }
  RunSpec run;
  run.discard_stdout = true;
  check_run("many agents with long names", s, run);
}

}  // namespace
}  // namespace velor
