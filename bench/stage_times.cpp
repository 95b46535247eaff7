// velor_stage_times: times the stages of one translation in process.
//
//   velor_stage_times [--repeat N] [--min-parse-seconds S] FILE...
//
// For each specification file it runs, N times (default 5), the translation
// run on the text already in memory (run_translation, as the programs run
// it, each time in a fresh run context), which times its stages in
// processor time: the parse, the translation pipeline with the session
// simulation inside it, the output stages (approximation function, initial
// automaton, text) and the well-formedness check of the text. It then
// reparses the text in fresh contexts until at least S
// seconds (default 0.5) have been spent parsing, for the lexing and parsing
// throughput. One line per file, the medians in milliseconds:
//
//   file bytes parse_ms parse_MBps pipeline_ms simulate_ms output_ms total_ms
//   check_ms output_bytes
//
// pipeline_ms includes simulate_ms; total_ms = parse + pipeline + output;
// check_ms is the check of the output text, which total_ms leaves out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/run_context.h"
#include "driver/input_reading.h"
#include "driver/translation_run.h"
#include "frontend/parser.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Sample {
  double parse = 0, pipeline = 0, simulate = 0, output = 0, check = 0;
  size_t output_bytes = 0;
};

// A context whose diagnostics go nowhere.
struct QuietContext {
  std::ostringstream sink_out, sink_err;
  velor::RunContext ctx;
  QuietContext() {
    ctx.out = &sink_out;
    ctx.err = &sink_err;
  }
};

Sample run_once(const std::string& text) {
  velor::RunRequest request;
  request.text = text;
  velor::TranslationRun run = velor::run_translation(request);
  const velor::RunEnding& e = run.ending;
  if (e.kind == velor::RunEnding::Kind::Rejection) throw std::runtime_error(e.rejection);
  if (!e.succeeded()) throw velor::Failure(e.failure, e.text);
  if (run.output.empty()) throw std::runtime_error("empty output");
  Sample s;
  s.parse = run.times.parse;
  s.pipeline = run.times.pipeline;
  s.simulate = run.times.simulation;
  s.output = run.times.output;
  s.check = run.times.check;
  s.output_bytes = run.output.size();
  return s;
}

// Parses the text in fresh contexts until `budget` seconds of parsing have
// been spent (at least 3 times); the median of the parse times.
double parse_seconds(const std::string& text, double budget) {
  std::vector<double> times;
  double spent = 0;
  while (spent < budget || times.size() < 3) {
    QuietContext q;
    Clock::time_point t = Clock::now();
    velor::ParseReturn parsed = velor::parse_specification(q.ctx, text);
    const double d = seconds_since(t);
    times.push_back(d);
    spent += d;
  }
  return median(times);
}

int usage() {
  std::cerr << "usage: velor_stage_times [--repeat N] [--min-parse-seconds S] FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  double parse_budget = 0.5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--min-parse-seconds" && i + 1 < argc) {
      parse_budget = std::atof(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return usage();
  std::printf("file bytes parse_ms parse_MBps pipeline_ms simulate_ms output_ms total_ms "
              "check_ms output_bytes\n");
  int status = 0;
  for (const std::string& f : files) {
    try {
      const std::string text = velor::read_specification_text(f);
      std::vector<double> pipeline, simulate, output, total, check;
      size_t output_bytes = 0;
      for (int r = 0; r < repeat; ++r) {
        Sample s = run_once(text);
        check.push_back(s.check);
        output_bytes = s.output_bytes;
        pipeline.push_back(s.pipeline);
        simulate.push_back(s.simulate);
        output.push_back(s.output);
        total.push_back(s.parse + s.pipeline + s.output);
      }
      const double parse = parse_seconds(text, parse_budget);
      std::printf("%s %zu %.3f %.1f %.3f %.3f %.3f %.3f %.3f %zu\n", f.c_str(), text.size(),
                  parse * 1e3, text.size() / parse / 1e6, median(pipeline) * 1e3,
                  median(simulate) * 1e3, median(output) * 1e3, median(total) * 1e3,
                  median(check) * 1e3, output_bytes);
      std::fflush(stdout);
    } catch (const velor::Failure& e) {
      std::fprintf(stderr, "%s: translation failed: %s\n", f.c_str(), e.text().c_str());
      status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", f.c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
