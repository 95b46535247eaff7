// The Prior and Transitions sections: flat transitions over declared states
// (W5), their symbols applied to their arity (W2).
#include "output/well_formedness_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace velor {

// Looks one token past the name before looking the name up, so that a nested term such as g(q1) is
// reported as not flat and not as an undeclared state.
bool WellFormednessCheck::Reader::state(cf::Tokenizer& lx) {
  if (lx.kind() != TokenKind::Name) return unreadable(lx, "a state");
  const std::string_view q = lx.text();
  lx.next();
  if (lx.kind() == TokenKind::LParen) {
    return fail("W5", "the transition is not flat: " + std::string(q) +
                          "(...) stands where a state must",
                q);
  }
  if (!automaton_states.has(q)) {
    return fail("W5", std::string(q) + " is not declared on the automaton's States line", q);
  }
  return true;
}

size_t WellFormednessCheck::Reader::common_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      // On a little-endian machine the first byte in memory is the lowest of the word, so the
      // lowest differing bit lies in the first differing byte: bit 19 gives 19 / 8 = 2, two more
      // equal bytes. Elsewhere the byte loop below finds the place.
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
      }
      break;
    }
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The resume points of the older record are overwritten while this line is still being read. After
// a false result they may no longer match that record's text, so forget_passed must be called
// before the next line is tried.
bool WellFormednessCheck::Reader::transition_passes(std::string_view l) {
  const char* const begin = l.data();
  const char* p = begin;
  const char* const end = p + l.size();
  const auto blanks = [&] {
    while (cf::is_blank(*p)) ++p;
  };
  const auto name = [&] {
    const char* start = p;
    while (cf::is_name_byte(*p)) ++p;
    return std::string_view(start, static_cast<size_t>(p - start));
  };
  long args = 0;
  size_t resumes_now = 0;
  bool in_args = false;
  std::string_view head;
  // This line replaces the older of the two; its resume points are
  // written there as they are read.
  Passed& into = passed[1 - newest];
  long resumed_arity = 0;
  for (size_t from = 0; from < 2; ++from) {
    const Passed& before = passed[from];
    // The second record is worth comparing only if it can resume further on than the first one
    // did.
    if (before.text.empty() || before.resume_count <= resumes_now) continue;
    const size_t common = common_prefix(l, before.text);
    // Drops the points that lie past the common prefix. After "f(q1,q2,q3) -> q4", the line
    // "f(q1,q2,q5) -> q4" shares 9 bytes; the points are at offsets 5 and 8, so reading resumes at
    // 8 with 2 arguments counted.
    size_t k = before.resume_count;
    while (k > resumes_now && before.resumes[k - 1].offset > common) --k;
    if (k > resumes_now) {
      // Points of the record being replaced are already in place. If the other record's points
      // were copied over its first ones, they are the same, since both texts then agree with this
      // line that far.
      if (&before != &into) std::copy(before.resumes, before.resumes + k, into.resumes);
      p = begin + before.resumes[k - 1].offset;
      args = before.resumes[k - 1].args;
      resumes_now = k;
      resumed_arity = before.arity;
      in_args = true;
    }
  }
  if (!in_args) {
    blanks();
    head = name();
    if (head.empty()) return false;
    blanks();
    if (*p == '(') {
      ++p;
      blanks();
      if (*p == ')') {
        ++p;
      } else {
        in_args = true;
      }
    }
  }
  if (in_args) {
    for (;;) {
      blanks();
      const std::string_view q = name();
      if (q.empty() || !automaton_state(q)) return false;
      ++args;
      blanks();
      if (*p == ')') break;
      if (*p != ',') return false;
      ++p;
      // Arguments past the last point that fits are still read and checked; a later line just
      // cannot resume beyond it.
      if (resumes_now < kResumes) into.resumes[resumes_now++] = Resume{static_cast<size_t>(p - begin), args};
    }
    ++p;
  }
  blanks();
  if (p[0] != '-' || p[1] != '>') return false;  // p[0] == '-' puts p[1] in bounds
  p += 2;
  blanks();
  const std::string_view to = name();
  if (to.empty()) return false;
  blanks();
  if (p != end) return false;
  long arity;
  if (head.empty()) {
    arity = resumed_arity;  // the head of the transition this one begins with
  } else {
    const long* found = ops.find(head);
    if (!found) return false;
    arity = *found;
  }
  if (arity != args) return false;
  // The target of a passed transition is known to be declared, so an equal one needs no lookup.
  const auto same_to = [&](const Passed& before) {
    return !before.text.empty() && to.size() == before.to_size &&
           std::memcmp(to.data(), before.text.data() + before.to_offset, to.size()) == 0;
  };
  // A short state is answered as fast by automaton_state.
  if (!(to.size() > 8 && (same_to(passed[0]) || same_to(passed[1]))) && !automaton_state(to)) {
    return false;
  }
  if (whole_text) {
    into.text = l;
  } else {
    into.copy.assign(l);
    // The view is taken after the assignment, which may move the copy's bytes.
    into.text = into.copy;
  }
  into.resume_count = resumes_now;
  into.arity = arity;
  // Kept as an offset, so it holds whether text views the input or the copy.
  into.to_offset = static_cast<size_t>(to.data() - begin);
  into.to_size = to.size();
  newest = 1 - newest;
  return true;
}

// A bare head and a head with "()" both count as 0 arguments.
void WellFormednessCheck::Reader::transition(cf::Tokenizer& lx) {
  if (lx.kind() != TokenKind::Name) {
    unreadable(lx, "a symbol");
    return;
  }
  const std::string_view head = lx.text();
  lx.next();
  long args = 0;
  if (lx.kind() == TokenKind::LParen) {
    lx.next();
    if (lx.kind() == TokenKind::RParen) {
      lx.next();
    } else {
      for (;;) {
        if (!state(lx)) return;
        ++args;
        if (lx.kind() == TokenKind::Comma) {
          lx.next();
          continue;
        }
        if (!expect(lx, TokenKind::RParen, "\",\" or \")\"")) return;
        break;
      }
    }
  }
  // The head is checked only after its arguments, so a fault in one of the states is reported
  // before a wrong arity.
  if (!symbol(head, args) || !expect(lx, TokenKind::Arrow, "\"->\"") || !state(lx)) return;
  end_of_line(lx);
}

}  // namespace velor
