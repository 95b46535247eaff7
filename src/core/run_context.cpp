// The default context's streams. Kept apart from run_context.h, so that a
// program that makes its own streams (velor) does not link the standard
// streams and their set-up at start-up.
#include "core/run_context.h"

#include <iostream>

namespace velor {

RunContext::RunContext() : RunContext(StreamsOnFirstUse{}) {
  out = &std::cout;
  err = &std::cerr;
}

}  // namespace velor
