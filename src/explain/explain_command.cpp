#include "explain/explain_command.h"

#include <ostream>

#include "driver/command_line.h"
#include "explain/diagram.h"
#include "explain/explanation.h"
#include "explain/observed_run.h"
#include "core/failure.h"
#include "core/render.h"

namespace velor {

std::string explain_usage(const std::string& program) {
  return "Usage: " + program +
         " [--dot OUT.dot] [options] [specification file name]\n"
         "       " + program + " --help\n"
         "Translates the specification as velor does, writes no status file, and\n"
         "explains on standard output how the translation ends.\n"
         "Options: \n"
         "         --dot OUT.dot    Also write the honest execution as a Graphviz\n"
         "                          message-sequence diagram\n"
         "         --2AgentsOnly    Use the abstraction according to the result of \n"
         "                          Dravik and Selmon\n"
         "         --CoarserAbstractions \n"
         "                          VELOR defines some default coarsee abstractions\n"
         "         --prouve         Proof-mode translation\n"
         "         --output DIR     Accepted for velor's sake; nothing is written there\n";
}

int run_explain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string program = args.empty() ? "velor-explain" : args[0];
  if (args.size() == 2 && args[1] == "--help") {
    out << explain_usage(program);
    return 0;
  }
  // --dot OUT is taken out before the words go to velor's reading; the last
  // word stays the file name.
  std::vector<std::string> rest;
  std::string dot_file;
  bool has_dot = false;
  if (!args.empty()) rest.push_back(args[0]);
  for (size_t k = 1; k < args.size(); ++k) {
    if (args[k] == "--help" && k + 1 < args.size()) {
      err << explain_usage(program);
      return 2;
    }
    if (args[k] == "--dot" && k + 2 < args.size()) {
      dot_file = args[k + 1];
      has_dot = true;
      ++k;
      continue;
    }
    rest.push_back(args[k]);
  }
  CommandLine cl = parse_command_line(rest);
  if (!cl.run) {
    err << explain_usage(program);
    return 2;
  }
  const Mode mode = cl.proof_mode ? Mode::Proof : Mode::Normal;
  ObservedRun run = observe_file(cl.file, cl.options, mode);
  out << explain(run);
  out.flush();
  const int status = run.ending == Ending::Success ? 0 : 1;
  if (!has_dot) return status;
  std::string diagram = sequence_diagram(run);
  if (diagram.empty()) {
    err << program << ": no honest execution to draw; " << dot_file << " not written\n";
    return 2;
  }
  try {
    file_writing(dot_file, diagram);
  } catch (const FileWriteError& e) {
    err << program << ": cannot write " << e.path() << ": " << e.reason() << "\n";
    return 2;
  }
  return status;
}

}  // namespace velor
