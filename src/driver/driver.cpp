#include "driver/driver.h"

#include <iostream>

namespace velor {

int run_velor(const std::vector<std::string>&, std::ostream&, std::ostream&) {
  return 0;
}

int run_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return run_velor(args, std::cout, std::cerr);
}

}  // namespace velor
