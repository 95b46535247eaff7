#include "output/input_file.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "completion_format/sections.h"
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

// The fixed text between the parts, with the sections' header words.
struct Layout {
  std::string ops, vars, trs, automaton, final_and_prior, transitions, approximation, ending,
      properties;
};

Layout layout() {
  namespace cf = completion_format;
  using cf::Section;
  const auto word = [](Section s) { return std::string(cf::keyword(s)); };
  const cf::SectionHeader& final_states = cf::header_of(Section::FinalStates);
  Layout l;
  l.ops = "\n\n" + word(Section::Ops) + " ";
  l.vars = " inv:1\n\n" + word(Section::Vars) + " ";
  l.trs = " z\n\n" + word(Section::Trs) + " TermrewritingSystem\n\n";
  l.automaton = "\n\n" + word(Section::Automaton) + " etatInitial \n\n" + word(Section::States) + " ";
  l.final_and_prior = "\n\n" + std::string(final_states.word) + " " +
                      std::string(final_states.second) + " qnet qstate\n\n" +
                      word(Section::Prior) + "\n\n";
  l.transitions = "\n\n" + word(Section::Transitions) + "\n\n";
  l.approximation = "\n\n\n\n" + word(Section::Approximation) + " symbolic\n\n" +
                    word(Section::ApproximationStates) +
                    " qapprox[0--60] qnet qstate qagta qagti\n\n" + word(Section::Rules) + "\n\n";
  // The empty line of the approximation's end, and the properties after
  // two more.
  l.ending = "\n\n\n\n\n";
  l.properties = "\n" + word(Section::Properties) + "\n";
  return l;
}

// The PropertiesDeclaration section; the operator declarations of its items,
// in item order, go to `declarations`.
std::string properties(const TermStore& s, std::span<const SecretRule> secret_rules,
                       const Layout& layout, std::string& declarations) {
  std::string out = layout.properties;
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

// The exact size of the text construct_input_timbuk writes (see
// input_file.h for its layout); the sizes of the states, the prior
// transitions and the transitions (without the prior ones at their end when
// these are copied) go to `sections`.
size_t text_size(const TermStore& s, const InputFileParts& parts, const Layout& layout,
                 const std::string& declarations, const std::string& props,
                 bool prior_repeated, SectionSizes& sections) {
  auto joined = [&](std::span<const Term> items, size_t sep) {
    size_t n = items.empty() ? 0 : (items.size() - 1) * sep;
    for (Term t : items) n += rendered_size(s, t);
    return n;
  };
  size_t n = layout.ops.size() + declarations.size() + 1;
  for (size_t k = 0; k < parts.signature.size(); ++k) {
    n += (k ? 1 : 0) + parts.signature[k].first.size() + 1 +
         std::to_string(parts.signature[k].second).size();
  }
  n += layout.vars.size();
  for (size_t k = 0; k < parts.variable_names.size(); ++k) {
    n += (k ? 1 : 0) + parts.variable_names[k].size();
  }
  n += layout.trs.size();
  for (size_t k = 0; k < parts.rules.size(); ++k) {
    n += (k ? 2 : 0) + rendered_size(s, parts.rules[k].left) + 4 +
         rendered_size(s, parts.rules[k].right);
  }
  sections.states = joined(parts.states, 1);
  n += layout.automaton.size() + sections.states;
  n += layout.final_and_prior.size();
  const size_t prior_size = joined(parts.prior, 1);
  sections.prior = prior_size;
  n += prior_size + layout.transitions.size();
  if (prior_repeated && !parts.prior.empty()) {
    const size_t head = parts.transitions.size() - parts.prior.size();
    sections.transitions = joined(parts.transitions.first(head), 1);
    n += sections.transitions + (head ? 1 : 0) + prior_size;
  } else {
    sections.transitions = joined(parts.transitions, 1);
    n += sections.transitions;
  }
  n += layout.approximation.size();
  for (size_t k = 0; k < parts.approximation_rules.size(); ++k) {
    const ApproximationRule& a = parts.approximation_rules[k];
    n += (k ? 2 : 0) + 1 + rendered_size(s, a.term) + 4 + rendered_size(s, a.top) + 5 +
         joined(a.rules, 1) + 1;
  }
  n += layout.ending.size() + props.size() + 1;
  return n;
}

}  // namespace

void TextSink::flush() {
  if (!stream_ || buffer_.empty()) return;
  stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  ++flushes_;
}

bool construct_input_timbuk(const TermStore& s, const InputFileParts& parts, TextSink& sink) {
  const Layout fixed = layout();
  // The properties first: building them declares their operators.
  std::string declarations;
  const std::string props = properties(s, parts.secret_rules, fixed, declarations);
  const std::span<const Term> prior = parts.prior, transitions = parts.transitions;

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
    if (!sink.make_room(
            text_size(s, parts, fixed, declarations, props, prior_repeated, sized))) {
      return false;
    }
  } else {
    out.reserve(out.size() + 4096 +
                48 * std::min<size_t>(parts.rules.size() + prior.size() * 2 +
                                          transitions.size() + parts.states.size() +
                                          parts.approximation_rules.size() * 4,
                                      size_t{1} << 15));
  }

  out += fixed.ops;
  out += declarations;
  out += ' ';
  for (size_t k = 0; k < parts.signature.size(); ++k) {
    if (k) out += ' ';
    out += parts.signature[k].first;
    out += ':';
    out += std::to_string(parts.signature[k].second);
    sink.piece_done();
  }

  out += fixed.vars;
  for (size_t k = 0; k < parts.variable_names.size(); ++k) {
    if (k) out += ' ';
    out += parts.variable_names[k];
    sink.piece_done();
  }

  out += fixed.trs;
  for (size_t k = 0; k < parts.rules.size(); ++k) {
    if (k) out += "\n\n";
    render(s, parts.rules[k].left, out);
    out += " -> ";
    render(s, parts.rules[k].right, out);
    sink.piece_done();
  }

  out += fixed.automaton;
  join_terms(s, parts.states, " ", sink, sized.states);

  out += fixed.final_and_prior;
  const size_t prior_from = out.size();
  const size_t flushes = sink.flushes();
  join_terms(s, prior, "\n", sink, sized.prior);
  const size_t prior_to = out.size();
  // The prior transitions end the transitions too: their text is copied
  // when it is still in the buffer.
  const bool copy_prior = prior_repeated && !prior.empty() && sink.flushes() == flushes;

  out += fixed.transitions;
  if (copy_prior) {
    const size_t head = transitions.size() - prior.size();
    join_terms(s, transitions.first(head), "\n", sink, sized.transitions);
    if (head) out += '\n';
    out.append(out, prior_from, prior_to - prior_from);
    sink.piece_done();
  } else {
    join_terms(s, transitions, "\n", sink, sized.transitions);
  }

  out += fixed.approximation;
  for (size_t k = 0; k < parts.approximation_rules.size(); ++k) {
    const ApproximationRule& a = parts.approximation_rules[k];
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

  out += fixed.ending;
  out += props;
  out += '\n';
  sink.flush();
  return true;
}

}  // namespace velor
