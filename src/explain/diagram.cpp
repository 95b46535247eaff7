#include "explain/diagram.h"

#include <map>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "explain/step_names.h"
#include "core/render.h"

namespace velor {

namespace {

bool is_fresh_value(Kind k) {
  return k == Kind::Fresh || k == Kind::Abstraction || k == Kind::AgentAbstraction ||
         k == Kind::ListAbstraction;
}

// The fresh values (fresh atoms and abstraction terms) in `t`, outermost
// first, each once.
void fresh_values(const TermStore& s, Term t, std::vector<Term>& out,
                  std::unordered_set<Term, TermHash>& seen) {
  if (!seen.insert(t).second) return;
  if (is_fresh_value(s.kind(t))) {
    out.push_back(t);
    return;
  }
  for (Term c : s.children(t)) fresh_values(s, c, out, seen);
}

}  // namespace

std::string dot_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string sequence_diagram(const ObservedRun& run) {
  const PipelineTrace& trace = run.observer.pipeline;
  if (trace.chosen < 0) return {};
  const TermStore& s = run.ctx->terms;
  const Execution& e = trace.executions[static_cast<size_t>(trace.chosen)];
  const std::vector<RuleOrigin> origins = session_origins(s, trace);
  const RuleIndex index(trace.session_rules);
  const Term nil = run.ctx->terms.cst("nil");
  const size_t n = e.fired.size();

  // Lanes in the order the roles first fire.
  std::vector<std::string> lanes;
  std::map<std::string, size_t> lane_of;
  std::vector<size_t> role_lane(n);
  std::vector<std::string> names(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t r = index.find(e.plain[k]);
    std::string role = role_of_symbol(state_symbol(s, e.plain[k]));
    auto [it, added] = lane_of.emplace(role, lanes.size());
    if (added) lanes.push_back(role);
    role_lane[k] = it->second;
    names[k] = r < origins.size() ? origin_name(run.observer.source, origins[r], r)
                                  : "rule " + std::to_string(k + 1);
  }

  struct Arrow {
    size_t from, to;
    std::string label;
    bool fresh;
  };
  std::vector<Arrow> arrows;
  bool to_network = false;
  for (size_t k = 0; k < n; ++k) {
    const Term sent = k < e.sent.size() ? e.sent[n - 1 - k] : Term{};
    if (!sent.valid() || sent == run.ctx->terms.iknows(nil)) continue;
    const Term shown = k < trace.protected_messages.size()
                           ? trace.protected_messages[n - 1 - k]
                           : sent;
    std::string label = std::to_string(arrows.size() + 1) + ". " + names[k] + "\n" +
                        str_term(s, shown);
    // The fresh values the rule creates: in what it sends, not in what it had.
    std::unordered_set<Term, TermHash> had_seen;
    std::vector<Term> had;
    fresh_values(s, e.fired[k].lstate, had, had_seen);
    fresh_values(s, e.fired[k].lmsg, had, had_seen);
    std::unordered_set<Term, TermHash> old(had.begin(), had.end());
    std::unordered_set<Term, TermHash> seen;
    std::vector<Term> now;
    fresh_values(s, sent, now, seen);
    std::string fresh;
    for (Term f : now) {
      if (!old.count(f)) fresh += (fresh.empty() ? "" : ", ") + str_term(s, f);
    }
    if (!fresh.empty()) label += "\nfresh: " + fresh;
    size_t to;
    if (k + 1 < n) {
      to = role_lane[k + 1];
    } else {
      to_network = true;
      to = lanes.size();
    }
    arrows.push_back(Arrow{role_lane[k], to, label, !fresh.empty()});
  }
  if (to_network) lanes.push_back("network");

  std::ostringstream d;
  d << "digraph honest_execution {\n"
    << "  graph [rankdir=TB, nodesep=1.5, ranksep=0.4, fontname=\"Helvetica\", "
       "label=" << dot_quote("honest execution of " + (run.file.empty() ? std::string("<stdin>") : run.file))
    << ", labelloc=t];\n"
    << "  node [fontname=\"Helvetica\"];\n"
    << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  const size_t rows = arrows.size() + 1;
  for (size_t l = 0; l < lanes.size(); ++l) {
    d << "  lane" << l << "_0 [shape=box, style=filled, fillcolor=\"#eeeeee\", group=g" << l
      << ", label=" << dot_quote(lanes[l]) << "];\n";
    for (size_t r = 1; r <= rows; ++r) {
      d << "  lane" << l << "_" << r << " [shape=point, width=0.05, group=g" << l
        << ", label=\"\"];\n";
    }
  }
  for (size_t r = 0; r <= rows; ++r) {
    d << "  { rank=same;";
    for (size_t l = 0; l < lanes.size(); ++l) d << " lane" << l << "_" << r << ";";
    d << " }\n";
  }
  // Lanes: dashed life lines, kept left to right by invisible links.
  for (size_t l = 0; l < lanes.size(); ++l) {
    d << "  ";
    for (size_t r = 0; r <= rows; ++r) d << (r ? " -> " : "") << "lane" << l << "_" << r;
    d << " [style=dashed, arrowhead=none, weight=100];\n";
  }
  for (size_t r = 0; r <= rows; ++r) {
    for (size_t l = 0; l + 1 < lanes.size(); ++l) {
      d << "  lane" << l << "_" << r << " -> lane" << l + 1 << "_" << r << " [style=invis];\n";
    }
  }
  // A message to the left is drawn as a reversed edge to the right, so that
  // the lanes keep their order.
  for (size_t a = 0; a < arrows.size(); ++a) {
    const Arrow& ar = arrows[a];
    const bool leftwards = ar.to < ar.from;
    d << "  lane" << (leftwards ? ar.to : ar.from) << "_" << a + 1 << " -> lane"
      << (leftwards ? ar.from : ar.to) << "_" << a + 1 << " [label=" << dot_quote(ar.label)
      << (leftwards ? ", dir=back" : "")
      << (ar.fresh ? ", style=bold, color=\"#b03000\"" : "") << "];\n";
  }
  d << "}\n";
  return d.str();
}

}  // namespace velor
