// The chosen honest execution as a Graphviz message-sequence diagram.
#ifndef VELOR_EXPLAIN_DIAGRAM_H_
#define VELOR_EXPLAIN_DIAGRAM_H_

#include <string>

#include "explain/observed_run.h"

namespace velor {

// A dot digraph with one lane per role (left to right in the order the
// roles first fire) and one arrow per message in firing order: the message
// of each fired rule goes from its role to the role of the next fired rule,
// the last one to a "network" lane. An arrow is labelled with its number,
// the rule's step name and the message as the output file renders it; the
// fresh values the rule creates are listed under it and the arrow is drawn
// bold. Rules that send nothing draw no arrow. REQUIRES: the run chose an
// honest execution (trace.chosen >= 0); otherwise the text is "".
std::string sequence_diagram(const ObservedRun& run);

// Quotes `text` as a dot string ("..." with " and \ escaped, line feeds
// as \n).
std::string dot_quote(const std::string& text);

}  // namespace velor

#endif  // VELOR_EXPLAIN_DIAGRAM_H_
