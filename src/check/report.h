// The account of a check: one line per secret with its verdict, the
// instance and witness of every secret not proved, and the totals; the
// same as one JSON object; the witness as a Graphviz graph.
#ifndef VELOR_CHECK_REPORT_H_
#define VELOR_CHECK_REPORT_H_

#include <string>
#include <vector>

#include "check/completion.h"
#include "check/executability.h"
#include "check/model_limits.h"
#include "check/properties.h"
#include "check/timbuk.h"
#include "check/value_names.h"

namespace velor::check {

// Where a rewrite rule comes from, for a reader: a protocol step of the
// specification (its name, role and file:line) or an intruder rule.
struct RuleInfo {
  bool protocol = false;
  std::string name;   // "step_1", or "decryption", "projection", ...
  std::string role;   // protocol steps: the role
  std::string where;  // "spec.if:17", or the input file's line of the rule
};

struct CheckRun {
  std::string input;      // the file checked (a specification or a completion-tool input)
  bool translated = false;
  std::vector<RuleInfo> rules;  // one per rewrite rule
  ValueNames names;             // the names fresh values are printed under
  std::vector<SecretResult> secrets;
  Outcome outcome = Outcome::Fixpoint;
  Executability executability;
  ModelLimits limits;
  double completion_seconds = 0, total_seconds = 0;
  double search_seconds = 0;  // processor time of the concrete search
  size_t peak_memory_bytes = 0;
};

// Rule descriptions when nothing but the completion-tool input is known:
// the rules whose left side is not headed by iknows or pair are protocol
// steps, named "rule N"; the others are the intruder's.
std::vector<RuleInfo> rules_from_input(const TimbukFile& f);

// What an intruder rule does: "decryption", "projection", "reading a
// sent message" or "intruder rule".
std::string intruder_rule_kind(const TimbukFile& f, size_t rule);

// Exit status of a finished check: 1 when some secret has an attack; else
// 0 when the completion reached its fixpoint, the model runs and every
// secret is proved; else 3.
int check_status(const CheckRun& run);

// The exit statuses of velor-check.
inline constexpr int kExitProved = 0;
inline constexpr int kExitAttack = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInconclusive = 3;

// "step_1 of Bob (spec.if:17)", or "intruder decryption (...)".
std::string rule_title(const CheckRun& run, int32_t rule);

// The account of a model that does not run: a headline naming the first
// protocol rule that never fires, the lines that explain it, and the
// other rules that never fire. Empty when the model runs.
std::vector<std::string> executability_lines(const CheckRun& run);

// The notes said below a secret's verdict line, without their indent: the
// fresh value its attack's run shares between two sessions of the same
// agents, and the widened variables its verdict rests on.
std::vector<std::string> secret_notes(const TimbukFile& f, const Completion& c, const CheckRun& run,
                                      const SecretResult& s);

// The "executability" member of the JSON account (without braces around it).
std::string executability_json(const CheckRun& run);

std::string text_report(const TimbukFile& f, Completion& c, const CheckRun& run);
std::string json_report(const TimbukFile& f, Completion& c, const CheckRun& run);
// The witness of the first secret the over-approximation lets the
// intruder know, or "" when there is none.
std::string dot_report(const TimbukFile& f, Completion& c, const CheckRun& run);

// The JSON string literal of `s`.
std::string json_string(const std::string& s);

}  // namespace velor::check

#endif  // VELOR_CHECK_REPORT_H_
