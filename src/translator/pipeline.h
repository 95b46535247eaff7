// The translation pipeline: from a specification to the translation result,
// in normal mode and in proof mode.
#ifndef VELOR_TRANSLATOR_PIPELINE_H_
#define VELOR_TRANSLATOR_PIPELINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "simulator/simulator.h"

namespace velor {

// In normal or proof mode: parses the specification's text and runs every
// stage of the pipeline in order.
TranslationResult translate_text(RunContext& ctx, std::string_view text, Mode mode);

// The pipeline stages an observer is told about.
enum class PipelineStage { SessionSimulation };

// An observer told when a stage starts and when it ends (normally or by a
// failure); the benchmark's stage timer is one. It sees nothing else of the
// run and changes nothing of it.
class StageObserver {
 public:
  virtual ~StageObserver() = default;
  virtual void stage_started(PipelineStage stage) = 0;
  virtual void stage_ended(PipelineStage stage) = 0;
};

// The stages after parsing; `stages`, when given, observes them.
TranslationResult translate_parsed(RunContext& ctx, const ParseReturn& parsed, Mode mode,
                                   StageObserver* stages = nullptr);
// The same, releasing the parsed steps once they have become step rules.
TranslationResult translate_parsed(RunContext& ctx, ParseReturn&& parsed, Mode mode,
                                   StageObserver* stages = nullptr);

// first_complete_execution: the first execution that fires as many rules as
// `rule_count`; SomeRulesAreNotExecutable when there is none.
const Execution& first_complete_execution(const std::vector<Execution>& executions,
                                        size_t rule_count);

// The same over the executions of a simulation (`rules` are the session
// rules it ran); *index, when given, receives the chosen one's position.
Execution first_complete_execution(const ExecutionTree& executions,
                                 const std::vector<SessionRule>& rules, size_t rule_count,
                                 long* index = nullptr);

// simplify_list: drops every element equal to a later one.
std::vector<std::pair<std::string, int>> simplify_list(
    const std::vector<std::pair<std::string, int>>& s);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_PIPELINE_H_
