// A specification translated in process for the attack search: the
// completion-tool input it gives, what each rewrite rule stands for (step
// name, role, file:line) and the names of its fresh values.
#ifndef VELOR_CHECK_TRANSLATED_MODEL_H_
#define VELOR_CHECK_TRANSLATED_MODEL_H_

#include <string>
#include <vector>

#include "check/report.h"
#include "check/timbuk.h"
#include "check/value_names.h"

namespace velor {
struct ObservedRun;
}

namespace velor::check {

struct TranslatedModel {
  bool translated = false;
  std::string failure;  // why not, when not
  TimbukFile file;
  std::vector<RuleInfo> rules;
  ValueNames names;
};

// Translates the specification at `path` as velor does (default options).
TranslatedModel translate_model(const std::string& path);

}  // namespace velor::check

#endif  // VELOR_CHECK_TRANSLATED_MODEL_H_
