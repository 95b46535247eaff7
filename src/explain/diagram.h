// An execution of an account as a Graphviz message-sequence diagram.
#ifndef VELOR_EXPLAIN_DIAGRAM_H_
#define VELOR_EXPLAIN_DIAGRAM_H_

#include <string>

#include "explain/explanation.h"

namespace velor {

// A dot digraph of `account`'s execution (the honest one, or the partial
// one of a session that cannot fire every rule): one lane per role, left to
// right in the order the roles first fire, one row per fired step. A step
// that sends draws an arrow from its role to the role of the next step (the
// last one to a "network" lane), labelled with its number, its name and
// line, and the message as the user wrote it, wrapped at about
// kLabelWidth characters; a step that creates fresh values lists them
// ("new: Na") and its arrow is drawn bold red. A step that sends nothing is
// a note on its lane. A partial execution ends with a red octagon that says
// where it stops. A legend explains the marks. "" when the account shows
// no execution.
std::string sequence_diagram(const Account& account);

inline constexpr size_t kLabelWidth = 40;

// `text` cut into lines of at most about `width` characters, after a ","
// or "(" where it can, at `width` otherwise; joined by line feeds.
std::string wrapped(const std::string& text, size_t width = kLabelWidth);

// Quotes `text` as a dot string ("..." with " and \ escaped, line feeds
// as \n).
std::string dot_quote(const std::string& text);

}  // namespace velor

#endif  // VELOR_EXPLAIN_DIAGRAM_H_
