/*
 * Turns the argument words into a CommandLine, leaving run false, with the usage text ready, when
 * no file is given or a word is unknown.
 */
#include "driver/command_line.h"

namespace velor {

namespace {

constexpr const char kUsageBody[] =
    " [options] [specification file name]\nOptions: \n"
    "         --2AgentsOnly    Use the abstraction according to the result of \n"
    "                          Dravik and Selmon\n"
    "         --CoarserAbstractions \n"
    "                          VELOR defines some default coarsee abstractions\n";

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.usage = "Usage: " + (args.empty() ? std::string() : args[0]) + kUsageBody;
  const size_t count = args.size();
  if (count <= 1) return cl;
  size_t index = 1;
  bool wrong = false;
  // Stops before the last word, which is the file: in {velor, --prouve, spec} only index 1 is read
  // as an option.
  while (!wrong && index < count - 1) {
    const std::string& w = args[index];
    if (w == "--2AgentsOnly") {
      cl.options.two_agents_only = true;
      index += 1;
    } else if (w == "--CoarserAbstractions") {
      cl.options.coarser_abstractions = true;
      index += 1;
    } else if (w == "--output") {
      // The loop condition keeps index + 1 within args.
      cl.output_directory = args[index + 1];
      index += 2;
    } else if (w == "--prouve") {
      cl.proof_mode = true;
      index += 1;
    } else {
      wrong = true;
    }
  }
  if (wrong) return cl;
  cl.file = args[count - 1];
  cl.run = true;
  return cl;
}

}  // namespace velor
