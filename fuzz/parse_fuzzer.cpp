// libFuzzer target for the front end alone: the input bytes are a
// specification text, parsed in a fresh run context. Every outcome the parser
// is allowed to have (a parse result, a named or generic failure, an
// immediate rejection) returns normally; anything else (a crash, a sanitizer
// report, an exception of another type) is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "core/failure.h"
#include "frontend/parser.h"
#include "core/run_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velor::RunContext ctx;
  std::ostringstream out, err;
  ctx.out = &out;
  ctx.err = &err;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    velor::ParseReturn parsed = velor::parse_specification(ctx, text);
    (void)parsed;
  } catch (const velor::Failure&) {
  } catch (const velor::ParserRejection&) {
  }
  return 0;
}
