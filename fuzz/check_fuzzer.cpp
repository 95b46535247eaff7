// libFuzzer target for velor-check's own half: the input bytes are a
// completion-tool input, read by the checker's reader; a file it reads is
// completed under small limits (a few hundred steps and tens of thousands of
// transitions, a few seconds), its secrets decided (the concrete search
// included, within a few hundred configurations) and its accounts (text,
// JSON, witness diagram) written. A refusal by the reader (ReadError) is an
// allowed outcome; a crash, a sanitizer report or any other exception is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "check/completion.h"
#include "check/secret_verdicts.h"
#include "check/properties.h"
#include "check/reader.h"
#include "check/report.h"
#include "check/timbuk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velor::check;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TimbukFile f;
  try {
    f = read_timbuk("input.timbuk", text);
  } catch (const ReadError&) {
    return 0;
  }
  try {
    Limits limits;
    limits.max_steps = 300;
    limits.max_transitions = 30000;
    limits.timeout_seconds = 3;
    limits.max_memory_bytes = size_t{1536} << 20;
    Completion c(f, limits);
    CheckRun run;
    run.input = "input.timbuk";
    run.rules = rules_from_input(f);
    run.outcome = c.run();
    SearchBounds search;
    search.configurations = 200;
    Decision d = decide(f, c, run.outcome, run.rules, ValueNames{}, search);
    run.executability = std::move(d.executability);
    run.limits = std::move(d.limits);
    run.secrets = std::move(d.secrets);
    (void)check_status(run);
    (void)text_report(f, c, run);
    (void)json_report(f, c, run);
    (void)dot_report(f, c, run);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected exception: %s\n", e.what());
    std::abort();
  }
  return 0;
}
