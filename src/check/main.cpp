/*
 * Hands the command line to run_check, telling it whether standard error is a terminal.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "check/check_command.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  return velor::check::run_check(args, std::cout, std::cerr, ::isatty(2) != 0);
}
