/*
 * Passes the arguments, program name included, to `run_explain` and returns its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "explain/explain_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return velor::run_explain(args, std::cout, std::cerr);
}
