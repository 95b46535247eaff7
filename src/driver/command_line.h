// Reading the command line.
#ifndef VELOR_DRIVER_COMMAND_LINE_H_
#define VELOR_DRIVER_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/run_context.h"

namespace velor {

struct CommandLine {
  // False when the usage text must be printed instead of running.
  bool run = false;
  std::string usage;
  // The specification file: always the last word.
  std::string file;
  // Directory that receives the status files. Default: ".".
  std::string output_directory = ".";
  // --prouve. Default: false.
  bool proof_mode = false;
  Options options;
};

// The words are compared exactly; the last word is never taken as an option.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace velor

#endif  // VELOR_DRIVER_COMMAND_LINE_H_
