// One event of an attack trace, as the attack search prints it and the
// sequence charts draw it.
#ifndef VELOR_CHECK_TRACE_EVENT_H_
#define VELOR_CHECK_TRACE_EVENT_H_

#include <string>

namespace velor::check {

// One line of an attack, in the order of the run. A message goes from
// `from` to `to`, each a role instance ("alice(a)") or the intruder: "i", or
// "i(a)" when it sends or receives in a's name. A deduction is one of the
// intruder's own analysis steps (`from` and `to` are not read): `message` is
// what it learns, `rule` how ("decryption"). For a message, `rule` names the
// step that sends or receives it ("step_0") and `where` its place,
// "file.if:LINE"; either may be empty.
struct TraceEvent {
  bool deduction = false;
  std::string from, to, message;
  std::string rule, where;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_TRACE_EVENT_H_
