#include "output/input_file.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/render.h"

namespace velor {

namespace {

// `known` is the size of the joined text when it has been measured already.
void join_terms(const TermStore& s, std::span<const Term> items, std::string_view sep,
                TextSink& sink, size_t known = SIZE_MAX) {
  if (sink.holds_whole_text()) {
    // The room for all the items is made at once, and filled in place.
    std::string& out = sink.text();
    size_t n = known;
    if (n == SIZE_MAX) {
      n = items.empty() ? 0 : (items.size() - 1) * sep.size();
      for (Term t : items) n += rendered_size(s, t);
    }
    const size_t at = out.size();
    out.resize(at + n);
    char* p = out.data() + at;
    for (size_t k = 0; k < items.size(); ++k) {
      if (k) p = std::copy(sep.begin(), sep.end(), p);
      p = render_to(s, items[k], p);
    }
    sink.piece_done();
    return;
  }
  for (size_t k = 0; k < items.size(); ++k) {
    std::string& out = sink.text();
    if (k) out += sep;
    render(s, items[k], out);
    sink.piece_done();
  }
}

// The PropertiesDeclaration section; the operator declarations of its items,
// in item order, go to `declarations`.
std::string properties(const TermStore& s, const std::vector<SecretRule>& secret_rules,
                       std::string& declarations) {
  std::string out = "\nPropertiesDeclaration\n";
  for (size_t r = 0; r < secret_rules.size(); ++r) {
    const SecretRule& rule = secret_rules[r];
    if (r) out += '\n';
    out += '[';
    out += std::to_string(rule.index);
    out += ":[";
    long number = rule.index;
    for (const Secret& secret : rule.secrets) {
      std::string name = "secret" + std::to_string(number++);
      render(s, secret.label, name);
      out += name;
      out += '(';
      render(s, secret.term, out);
      out += ',';
      render(s, secret.label, out);
      out += ',';
      render(s, secret.set, out);
      for (Term m : secret.members) {
        out += ',';
        render(s, m, out);
      }
      out += ") ";
      declarations += ' ';
      declarations += name;
      declarations += ':';
      declarations += std::to_string(3 + secret.members.size());
      declarations += ' ';
    }
    out += "]]";
  }
  return out;
}

// The sizes of the large sections' texts, as measured for the whole.
struct SectionSizes {
  size_t states = SIZE_MAX, prior = SIZE_MAX, transitions = SIZE_MAX;
};

// The exact size of the text construct_input_timbuk writes after the
// property declarations are made (see input_file.h for its layout); the
// sizes of the states, the prior transitions and the transitions (without
// the prior ones at their end when these are copied) go to `sections`.
size_t text_size(const RunContext& ctx, const std::vector<FinalRule>& rules,
                 const std::vector<ApproximationRule>& approx_rules,
                 const std::vector<std::pair<std::string, int>>& signature,
                 const std::vector<std::string>& variable_names,
                 const std::vector<Term>& states, const std::vector<Term>& prior,
                 const std::vector<Term>& transitions, const std::string& extra_text,
                 const std::string& props, bool prior_repeated, SectionSizes& sections) {
  const TermStore& s = ctx.terms;
  auto joined = [&](std::span<const Term> items, size_t sep) {
    size_t n = items.empty() ? 0 : (items.size() - 1) * sep;
    for (Term t : items) n += rendered_size(s, t);
    return n;
  };
  size_t n = std::string_view("\n\nOps ").size() + ctx.output.property_declarations.size();
  for (size_t k = 0; k < signature.size(); ++k) {
    n += (k ? 1 : 0) + signature[k].first.size() + 1 +
         std::to_string(signature[k].second).size();
  }
  n += std::string_view(" inv:1\n\nVars ").size();
  for (size_t k = 0; k < variable_names.size(); ++k) n += (k ? 1 : 0) + variable_names[k].size();
  n += std::string_view(" z\n\nTRS TermrewritingSystem\n\n").size();
  for (size_t k = 0; k < rules.size(); ++k) {
    n += (k ? 2 : 0) + rendered_size(s, rules[k].left) + 4 + rendered_size(s, rules[k].right);
  }
  sections.states = joined(states, 1);
  n += std::string_view("\n\nAutomaton etatInitial \n\nStates ").size() + sections.states;
  n += std::string_view("\n\nFinal States qnet qstate\n\nPrior\n\n").size();
  const size_t prior_size = joined(prior, 1);
  sections.prior = prior_size;
  n += prior_size + std::string_view("\n\nTransitions\n\n").size();
  if (prior_repeated && !prior.empty()) {
    const size_t head = transitions.size() - prior.size();
    sections.transitions = joined(std::span<const Term>(transitions.data(), head), 1);
    n += sections.transitions + (head ? 1 : 0) + prior_size;
  } else {
    sections.transitions = joined(transitions, 1);
    n += sections.transitions;
  }
  n += std::string_view("\n\n\n\nApproximation symbolic\n\nStates qapprox[0--60] qnet "
                        "qstate qagta qagti\n\nRules\n\n").size();
  for (size_t k = 0; k < approx_rules.size(); ++k) {
    const ApproximationRule& a = approx_rules[k];
    n += (k ? 2 : 0) + 1 + rendered_size(s, a.term) + 4 + rendered_size(s, a.top) + 5 +
         joined(a.rules, 1) + 1;
  }
  n += 2 + 1 + extra_text.size() + 2 + props.size() + 1;
  return n;
}

}  // namespace

void TextSink::flush() {
  if (!stream_ || buffer_.empty()) return;
  stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  ++flushes_;
}

bool construct_input_timbuk(
    RunContext& ctx, const std::vector<FinalRule>& rules,
    const std::vector<ApproximationRule>& approx_rules,
    const std::vector<std::pair<std::string, int>>& signature,
    const std::vector<std::string>& variable_names, const std::vector<Term>& states,
    const std::vector<Term>& /*final_states*/, const std::vector<Term>& prior,
    const std::vector<Term>& transitions, const std::string& extra_text,
    const std::vector<SecretRule>& secret_rules, TextSink& sink) {
  const TermStore& s = ctx.terms;

  // The properties first: building them declares their operators.
  std::string declarations;
  std::string props = properties(s, secret_rules, declarations);
  ctx.output.property_declarations.insert(0, declarations);

  // The buffer stays the same string while pieces are written out. A text
  // held whole is sized ahead, exactly: it then never moves nor holds
  // unused room, and a text past the sink's capacity is known before any
  // of it is rendered.
  std::string& out = sink.text();
  const bool prior_repeated =
      transitions.size() >= prior.size() &&
      std::equal(prior.begin(), prior.end(), transitions.end() - prior.size());
  SectionSizes sized;
  if (sink.holds_whole_text()) {
    if (!sink.make_room(text_size(ctx, rules, approx_rules, signature, variable_names, states,
                                  prior, transitions, extra_text, props, prior_repeated,
                                  sized))) {
      ctx.output.property_declarations.erase(0, declarations.size());
      return false;
    }
  } else {
    out.reserve(out.size() + 4096 +
                48 * std::min<size_t>(rules.size() + prior.size() * 2 + transitions.size() +
                                          states.size() + approx_rules.size() * 4,
                                      size_t{1} << 15));
  }

  out += "\n\nOps ";
  out += ctx.output.property_declarations;
  for (size_t k = 0; k < signature.size(); ++k) {
    if (k) out += ' ';
    out += signature[k].first;
    out += ':';
    out += std::to_string(signature[k].second);
    sink.piece_done();
  }
  out += " inv:1\n\n";

  out += "Vars ";
  for (size_t k = 0; k < variable_names.size(); ++k) {
    if (k) out += ' ';
    out += variable_names[k];
    sink.piece_done();
  }
  out += " z\n\n";

  out += "TRS TermrewritingSystem\n\n";
  for (size_t k = 0; k < rules.size(); ++k) {
    if (k) out += "\n\n";
    render(s, rules[k].left, out);
    out += " -> ";
    render(s, rules[k].right, out);
    sink.piece_done();
  }

  out += "\n\nAutomaton etatInitial \n\nStates ";
  join_terms(s, states, " ", sink, sized.states);
  out += "\n\nFinal States qnet qstate\n\n";

  out += "Prior\n\n";
  const size_t prior_from = out.size();
  const size_t flushes = sink.flushes();
  join_terms(s, prior, "\n", sink, sized.prior);
  const size_t prior_to = out.size();
  // The prior transitions end the transitions too: their text is copied
  // when it is still in the buffer.
  const bool copy_prior = prior_repeated && !prior.empty() && sink.flushes() == flushes;
  out += "\n\n";

  out += "Transitions\n\n";
  if (copy_prior) {
    const size_t head = transitions.size() - prior.size();
    join_terms(s, std::span<const Term>(transitions.data(), head), "\n", sink,
               sized.transitions);
    if (head) out += '\n';
    out.append(out, prior_from, prior_to - prior_from);
    sink.piece_done();
  } else {
    join_terms(s, transitions, "\n", sink, sized.transitions);
  }
  out += "\n\n";

  out += "\n\n";

  out += "Approximation symbolic\n\nStates qapprox[0--60] qnet qstate qagta qagti\n\nRules\n\n";
  for (size_t k = 0; k < approx_rules.size(); ++k) {
    const ApproximationRule& a = approx_rules[k];
    if (k) out += "\n\n";
    out += '[';
    render(s, a.term, out);
    out += " -> ";
    render(s, a.top, out);
    out += "] ->[";
    join_terms(s, a.rules, " ", sink);
    out += ']';
    sink.piece_done();
  }
  out += "\n\n";

  out += '\n';
  out += extra_text;
  out += "\n\n";
  out += props;
  out += '\n';
  sink.flush();
  return true;
}

}  // namespace velor
