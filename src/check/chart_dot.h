// A sequence chart as a Graphviz digraph, for `dot -Tsvg`.
#ifndef VELOR_CHECK_CHART_DOT_H_
#define VELOR_CHECK_CHART_DOT_H_

#include <string>

#include "check/sequence_chart.h"

namespace velor::check {

// A dot digraph of `chart`: a labelled box atop each lane (the intruder's
// shaded red), a dashed life line down each, one row per trace event. A
// message is an arrow from its sender's lane to its receiver's with exactly
// one edge of class "message" (the one with the arrowhead; segments over
// the lanes in between are of class "message-part"), labelled "N. MESSAGE"
// and, on a second line, the intruder's disguise ("i as a"), the rule and
// the place; a deduction is a note beside the intruder's lane. A pure
// function of `chart`; every text from the trace is quoted and its control
// bytes escaped, so any bytes give a graph that dot accepts.
std::string chart_dot(const SequenceChart& chart);

}  // namespace velor::check

#endif  // VELOR_CHECK_CHART_DOT_H_
