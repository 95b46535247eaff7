/*
 * Runs the translation in process and, when it succeeds, reads its output back as the model;
 * otherwise only the reason is filled in.
 */
#include "check/translated_model.h"

#include "check/reader.h"
#include "check/translated_run.h"
#include "driver/observed_run.h"

namespace velor::check {

TranslatedModel translate_model(const std::string& path) {
  TranslatedModel m;
  ObservedRun run = observe_file(path, Options{}, Mode::Normal);
  if (run.ending.kind != RunEnding::Kind::Success) {
    m.failure = run.ending.kind == RunEnding::Kind::Failure ? run.ending.text : "not translated";
    return m;
  }
  m.file = read_timbuk(path + " (translated)", run.output);
  // Both calls match the run against m.file, so it must be read first.
  m.rules = rules_from_run(m.file, run);
  m.names = value_names_from_run(run, m.file);
  m.translated = true;
  return m;
}

}  // namespace velor::check
