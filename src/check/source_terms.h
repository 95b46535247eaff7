// Terms of a completion-tool input as the IF file writes them: the
// translation's type wrappers (unary symbols put around a variable in a
// protocol rule's left-hand side, such as agt(A) or text(Na)) dropped, and
// each variable without the suffix naming its role's state symbol
// (Nastate_Bob is Na of state_Bob).
#ifndef VELOR_CHECK_SOURCE_TERMS_H_
#define VELOR_CHECK_SOURCE_TERMS_H_

#include <string>
#include <vector>

#include "check/timbuk.h"

namespace velor::check {

// Per symbol, whether it is a type wrapper of the protocol rules
// (`protocol[k]` set).
std::vector<char> type_wrappers(const TimbukFile& f, const std::vector<char>& protocol);

// Variable `var` without the suffix `state` (when it ends with it).
std::string source_variable(const TimbukFile& f, int32_t var, const std::string& state);

// Term `t` of rule `rule` as the IF file writes it.
std::string source_term_text(const TimbukFile& f, TermId t, const std::vector<char>& wrappers, size_t rule);

}  // namespace velor::check

#endif  // VELOR_CHECK_SOURCE_TERMS_H_
