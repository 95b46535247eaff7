// Reading a completion-tool input: a hand-written lexer and recursive-descent
// parser that also checks that the file is well formed (every symbol
// declared once and applied to its arity, no name both an operator and a
// variable, right-hand sides over left-hand variables, flat transitions over
// declared states, no operator named by digits).
#ifndef VELOR_CHECK_READER_H_
#define VELOR_CHECK_READER_H_

#include <string>

#include "check/timbuk.h"

namespace velor::check {

// Terms nested deeper than this are refused (the reader and the completion
// recurse once per level).
inline constexpr int kMaxTermDepth = 10000;

// Parses `text`; `file` names it in errors. Throws ReadError at the first
// token that does not fit, naming FILE:LINE:COL and what was expected.
TimbukFile read_timbuk(const std::string& file, const std::string& text);

// Reads the file `path` and parses it; an unreadable file is a ReadError at
// position 0:0.
TimbukFile read_timbuk_file(const std::string& path);

}  // namespace velor::check

#endif  // VELOR_CHECK_READER_H_
