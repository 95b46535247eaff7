/*
 * The output is examined first, since a missing or non-regular one settles the answer without a
 * look at the input.
 */
#include "driver/same_file.h"

#include <sys/stat.h>

namespace velor {

bool is_input_file(const std::string& input, const std::string& output) {
  struct stat in {}, out {};
  if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
  if ((input.empty() ? ::fstat(0, &in) : ::stat(input.c_str(), &in)) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace velor
