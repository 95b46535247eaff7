// The translation run every program runs: a text past the held size is
// rendered again exactly as it would have been held; the bounds end a run
// with their own failure; diagnostics go where the request says; the stage
// observer and the stage times see the pipeline; an exception that is none
// of the run's own is told apart from its failures.
#include "driver/translation_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "core/failure.h"
#include "support/examples.h"

namespace velor {
namespace {

std::string nspk() { return testing::example_text("nspk.if"); }

// nspk with a variable in its initial state: the initial automaton prints
// the variable as a diagnostic and fails.
std::string nspk_with_a_variable() {
  std::string text = nspk();
  const size_t at = text.find(" iknows(i).");
  EXPECT_NE(at, std::string::npos);
  return text.insert(at, " iknows(X).");
}

TranslationRun run_on(const std::string& text, size_t held_bytes = SIZE_MAX,
                      TranslationBounds bounds = {}) {
  RunRequest request;
  request.text = text;
  request.held_bytes = held_bytes;
  request.bounds = std::move(bounds);
  return run_translation(request);
}

std::string rendered(TranslationRun& run) {
  std::string text;
  TextSink sink(&text);
  EXPECT_TRUE(render_output_text(run, sink));
  return text;
}

TEST(TranslationRun, ATextPastTheHeldSizeIsRenderedAsItWouldHaveBeenHeld) {
  const std::string text = nspk();
  TranslationRun whole = run_on(text);
  ASSERT_TRUE(whole.ending.succeeded()) << whole.ending.text;
  ASSERT_TRUE(whole.held);
  ASSERT_GT(whole.output.size(), 1000u);
  EXPECT_GT(whole.participants, 0);
  EXPECT_FALSE(whole.automaton.transitions.empty());
  EXPECT_TRUE(whole.result.prior_terms.empty());  // given back once in the automaton

  for (size_t held : {size_t{0}, size_t{100}, whole.output.size() - 1}) {
    TranslationRun streamed = run_on(text, held);
    ASSERT_TRUE(streamed.ending.succeeded()) << held << ": " << streamed.ending.text;
    EXPECT_FALSE(streamed.held) << held;
    EXPECT_TRUE(streamed.output.empty()) << held;
    // The check's rendering leaves nothing behind: every later rendering is
    // the held text.
    EXPECT_EQ(rendered(streamed), whole.output) << held;
    EXPECT_EQ(streamed.participants, whole.participants);
  }
  TranslationRun exact = run_on(text, whole.output.size());
  EXPECT_TRUE(exact.held);
  EXPECT_EQ(exact.output, whole.output);
}

TEST(TranslationRun, TheBoundsEndTheRunWithTheirOwnFailure) {
  const std::string text = nspk();
  const size_t size = run_on(text).output.size();

  TranslationBounds small;
  small.max_output_bytes = size - 1;
  TranslationRun too_large = run_on(text, SIZE_MAX, small);
  EXPECT_EQ(too_large.ending.failure, FailureKind::OutputTooLarge);
  EXPECT_EQ(too_large.ending.text, std::to_string(size - 1) + " bytes");
  EXPECT_TRUE(too_large.output.empty());
  small.max_output_bytes = size;
  EXPECT_TRUE(run_on(text, SIZE_MAX, small).ending.succeeded());

  // The poll is called between the stages and inside them; the failure it
  // throws at its n-th call ends the run, whichever stage runs then.
  int calls = 0;
  TranslationBounds counted;
  counted.poll = [&calls] { ++calls; };
  TranslationRun polled = run_on(text, SIZE_MAX, counted);
  ASSERT_TRUE(polled.ending.succeeded());
  ASSERT_GE(calls, 5);
  EXPECT_FALSE(polled.ctx->poll);  // the run's own bound goes with it
  for (int stop : {1, 2, calls / 2, calls}) {
    int n = 0;
    TranslationBounds bounds;
    bounds.poll = [&n, stop] {
      if (++n == stop) throw Failure(FailureKind::Generic, "out of time");
    };
    const TranslationRun stopped = run_on(text, SIZE_MAX, bounds);
    EXPECT_EQ(stopped.ending.kind, RunEnding::Kind::Failure) << stop;
    EXPECT_EQ(stopped.ending.text, "out of time") << stop;
    EXPECT_FALSE(stopped.ending.unexpected_exception) << stop;
  }
}

TEST(TranslationRun, AnExceptionOfNoFailureIsToldApart) {
  TranslationBounds bounds;
  bounds.poll = [] { throw std::logic_error("a fault"); };
  const TranslationRun run = run_on(nspk(), SIZE_MAX, bounds);
  EXPECT_EQ(run.ending.kind, RunEnding::Kind::Failure);
  EXPECT_EQ(run.ending.failure, FailureKind::Generic);
  EXPECT_EQ(run.ending.text, "a fault");
  EXPECT_TRUE(run.ending.unexpected_exception);

  const TranslationRun rejected = run_on(testing::example_text("refused/wmf_lhs_gives.if"));
  EXPECT_EQ(rejected.ending.kind, RunEnding::Kind::Rejection);
  EXPECT_FALSE(rejected.ending.unexpected_exception);
}

TEST(TranslationRun, DiagnosticsAreCapturedOrGoOnTheStreamsGiven) {
  const std::string text = nspk_with_a_variable();
  const TranslationRun captured = run_on(text);
  EXPECT_EQ(captured.ending.failure, FailureKind::NoVariableShouldBeHere);
  EXPECT_EQ(captured.diagnostics, "X");

  std::ostringstream out, err;
  int made = 0;
  RunRequest request;
  request.text = text;
  request.diagnostic_streams = [&](bool is_err) -> std::ostream& {
    ++made;
    return is_err ? err : out;
  };
  const TranslationRun streamed = run_translation(request);
  EXPECT_EQ(streamed.ending.failure, FailureKind::NoVariableShouldBeHere);
  EXPECT_EQ(out.str(), "X");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(streamed.diagnostics, "");
  EXPECT_EQ(made, 1);  // made when first written to, once

  // A run that prints nothing makes no stream.
  made = 0;
  const std::string plain = nspk();
  request.text = plain;
  EXPECT_TRUE(run_translation(request).ending.succeeded());
  EXPECT_EQ(made, 0);
}

TEST(TranslationRun, TheStageObserverAndTheTimesSeeThePipeline) {
  struct Counting : StageObserver {
    int started = 0, ended = 0;
    void stage_started(PipelineStage) override { ++started; }
    void stage_ended(PipelineStage) override { ++ended; }
  } counting;
  const std::string text = nspk();
  RunRequest request;
  request.text = text;
  request.stages = &counting;
  const TranslationRun run = run_translation(request);
  ASSERT_TRUE(run.ending.succeeded());
  EXPECT_EQ(counting.started, 1);
  EXPECT_EQ(counting.ended, 1);
  const StageTimes& t = run.times;
  for (double stage : {t.parse, t.pipeline, t.simulation, t.output, t.check}) EXPECT_GE(stage, 0);
  EXPECT_LE(t.simulation, t.pipeline);
  EXPECT_DOUBLE_EQ(t.to_text(), t.parse + t.pipeline + t.output);
}

}  // namespace
}  // namespace velor
