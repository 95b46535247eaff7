// A left-hand side of the completion (a FlatTerm) written out for a reader.
#ifndef VELOR_CHECK_FLAT_TERM_TEXT_H_
#define VELOR_CHECK_FLAT_TERM_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "check/matching.h"
#include "check/timbuk.h"

namespace velor::check {

// The part of `t` from node `from`, as symbol(arg,...,arg): each leaf (a
// variable or a state) as `leaf` writes it, and a unary symbol for which
// `dropped` says so written as its argument alone (a type wrapper). On an
// explicit stack, so a deep term costs no native stack.
std::string flat_term_text(const TimbukFile& f, const FlatTerm& t, int32_t from,
                           const std::function<std::string(const FlatTerm::Node&)>& leaf,
                           const std::function<bool(int32_t symbol)>& dropped = {});

}  // namespace velor::check

#endif  // VELOR_CHECK_FLAT_TERM_TEXT_H_
