// An account as one JSON object, for scripts.
#ifndef VELOR_EXPLAIN_JSON_ACCOUNT_H_
#define VELOR_EXPLAIN_JSON_ACCOUNT_H_

#include <string>
#include <string_view>

#include "explain/explanation.h"

namespace velor {

// The account on one line:
//   {"file": text, "outcome": text, "translated": bool, "failure": text|null,
//    "cause": text, "position": {"line": n, "column": n}|null,
//    "source_line": text|null, "causes": [text], "execution": [step],
//    "stops": text|null, "executability": {...}, "secrets": [text],
//    "sizes": {part: bytes}, "velor": text, "seconds": number}
// where a step is {"step": text, "role": text, "line": n|null,
// "receives": text|null, "sends": text|null}, and "executability" (for a
// translation that succeeded) is velor-check's: {"checked": bool, "runs":
// bool, "never_fired": [{"rule": n, "step": text, "where": text}], and when
// the model does not run "first": the account of the first rule that never
// fires, its "remedy" and "lines"}.
std::string account_json(const Account& a);

// `text` as a JSON string: quoted, with ", \ and every byte below 0x20
// escaped (\n, \r, \t, \u00XX).
std::string json_string(std::string_view text);

}  // namespace velor

#endif  // VELOR_EXPLAIN_JSON_ACCOUNT_H_
