#include "output/input_file.h"

#include <algorithm>
#include <string_view>

#include "core/render.h"

namespace velor {

namespace {

void join_terms(const TermStore& s, const std::vector<Term>& items, std::string_view sep,
                TextSink& sink) {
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

}  // namespace

void TextSink::flush() {
  if (!stream_ || buffer_.empty()) return;
  stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void construct_input_timbuk(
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
  ctx.property_declarations.insert(0, declarations);

  // The buffer stays the same string while pieces are written out.
  std::string& out = sink.text();
  out.reserve(out.size() + 4096 +
              48 * std::min<size_t>(rules.size() + prior.size() * 2 + transitions.size() +
                                        states.size() + approx_rules.size() * 4,
                                    size_t{1} << 15));

  out += "\n\nOps ";
  out += ctx.property_declarations;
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
  join_terms(s, states, " ", sink);
  out += "\n\nFinal States qnet qstate\n\n";

  out += "Prior\n\n";
  join_terms(s, prior, "\n", sink);
  out += "\n\n";

  out += "Transitions\n\n";
  join_terms(s, transitions, "\n", sink);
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
}

}  // namespace velor
