// The terms of the TRS, approximation and properties sections: each symbol
// applied to its declared arity, each bare name declared (W2), the right-hand
// sides' variables on the left (W4).
#include "output/well_formedness_reader.h"

#include <algorithm>
#include <string>

namespace velor {

namespace {

std::string arity_text(long n) {
  return n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

}  // namespace

// Reports an undeclared symbol and a wrong count as separate W2 problems, so the second message
// can quote the declared arity.
bool WellFormednessCheck::Reader::symbol(std::string_view name, long args) {
  const long* arity = ops.find(name);
  if (!arity) {
    return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                          " but is not declared on the Ops line",
                name);
  }
  if (*arity != args) {
    return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                          " but declared " + std::string(name) + ":" + std::to_string(*arity),
                name);
  }
  return true;
}

// Variables are tried first, then the approximation's states when the mode allows them, then
// constants. In Approx mode a state therefore passes even if the same name is declared on the Ops
// line with arguments.
bool WellFormednessCheck::Reader::leaf(std::string_view name, Leaves mode) {
  if (vars.contains(name)) {
    if (mode == Leaves::Left) left_vars.push_back(name);
    // The search needs left_vars sorted, which rule does between reading the two sides. A variable
    // that occurs twice on the left is simply held twice.
    if (mode == Leaves::Right &&
        !std::binary_search(left_vars.begin(), left_vars.end(), name)) {
      return fail("W4", "the variable " + std::string(name) +
                            " of the right-hand side does not occur in the left-hand side",
                  name);
    }
    return true;
  }
  if (mode == Leaves::Approx && approx_states.has(name)) return true;
  const long* arity = ops.find(name);
  if (!arity) {
    return fail("W2", std::string(name) +
                          " is neither a variable of the Vars line nor declared on the Ops line",
                name);
  }
  if (*arity != 0) {
    return fail("W2", std::string(name) + " is used without arguments but declared " +
                          std::string(name) + ":" + std::to_string(*arity),
                name);
  }
  return true;
}

// Each open application is a frame holding its symbol and the arguments completed so far, so deep
// nesting uses the vector and not the call stack. For f(a,g(b)), a makes f's count 1, g is opened,
// b makes g's count 1, and the first ")" checks g with 1. That completes f's second argument, and
// the last ")" checks f with 2.
bool WellFormednessCheck::Reader::term(cf::Tokenizer& lx, Leaves mode) {
  frames.clear();
  for (;;) {
    if (lx.kind() != TokenKind::Name) return unreadable(lx, "a name");
    const std::string_view name = lx.text();
    lx.next();
    if (lx.kind() == TokenKind::LParen) {
      lx.next();
      // With "()" there is no argument to wait for, so the symbol is checked at once with 0. It
      // does not go through leaf, so a variable written x() is refused.
      if (lx.kind() != TokenKind::RParen) {
        frames.push_back({name, 0});
        continue;
      }
      lx.next();
      if (!symbol(name, 0)) return false;
    } else if (!leaf(name, mode)) {
      return false;
    }
    // A term is complete: it is an argument of the innermost open
    // application, if any.
    for (;;) {
      if (frames.empty()) return true;
      ++frames.back().args;
      if (lx.kind() == TokenKind::Comma) {
        lx.next();
        break;
      }
      if (lx.kind() != TokenKind::RParen) return unreadable(lx, "\",\" or \")\"");
      lx.next();
      // Copied before the pop, which destroys the frame. Once checked, the application is itself a
      // complete term, and the loop goes round to count it in the frame below.
      const Frame done = frames.back();
      frames.pop_back();
      if (!symbol(done.name, done.args)) return false;
    }
  }
}

// Mirrors rule and approximation_rule but records no fault: false only means that the line must be
// read again by tokens. The lambdas share p and test no bounds, relying on the byte after the line
// to stop them.
bool WellFormednessCheck::Reader::term_line_passes(std::string_view l, bool rules) {
  const char* p = l.data();
  const char* const end = p + l.size();
  const auto blanks = [&] {
    while (cf::is_blank(*p)) ++p;
  };
  const auto name = [&] {
    blanks();
    const char* const start = p;
    while (cf::is_name_byte(*p)) ++p;
    return std::string_view(start, static_cast<size_t>(p - start));
  };
  const auto arrow = [&] {
    blanks();
    if (p[0] != '-' || p[1] != '>') return false;  // p[0] == '-' puts p[1] in bounds
    p += 2;
    return true;
  };
  const auto punct = [&](char c) {
    blanks();
    if (*p != c) return false;
    ++p;
    return true;
  };
  // The variables of a rule's left-hand side, sorted once it is read when
  // they are many.
  left_vars.clear();
  bool left_sorted = false;
  const auto on_left = [&](std::string_view v) {
    for (std::string_view seen : left_vars) {
      if (seen == v) return true;
    }
    return false;
  };
  // Leaves: 0 a rule's left side, 1 its right side, 2 an approximation rule.
  const auto leaf = [&](std::string_view n, int leaves) {
    // One lookup tells whether the name is a variable, a state of the approximation or a constant,
    // where the reading by tokens asks up to three tables.
    const NameKinds::Kind k = kind_of(n);
    if (k.var) {
      if (leaves == 0) {
        left_vars.push_back(n);
        return true;
      }
      if (leaves == 2) return true;
      return left_sorted ? std::binary_search(left_vars.begin(), left_vars.end(), n) : on_left(n);
    }
    if (leaves == 2 && k.approx_state) return true;
    return k.arity == 0;
  };
  // term = NAME [ "(" [ term { "," term } ] ")" ], read without recursion.
  const auto term = [&](int leaves) {
    open_arities.clear();
    for (;;) {
      const std::string_view n = name();
      if (n.empty()) return false;
      blanks();
      if (*p == '(') {
        ++p;
        blanks();
        const long arity = kind_of(n).arity;
        // An application with arguments needs a positive arity, so a constant such as a:0 written
        // a(b) is turned down before its arguments are read.
        if (*p != ')') {
          if (arity <= 0) return false;
          open_arities.push_back({arity, 0});
          continue;
        }
        ++p;
        if (arity != 0) return false;
      } else if (!leaf(n, leaves)) {
        return false;
      }
      // A term is complete: it is an argument of the innermost open
      // application, if any.
      for (;;) {
        if (open_arities.empty()) return true;
        ++open_arities.back().second;
        blanks();
        if (*p == ',') {
          ++p;
          break;
        }
        if (*p != ')') return false;
        ++p;
        // The first number is the declared arity and the second the arguments counted. They can be
        // compared only here, when the list is closed.
        if (open_arities.back().first != open_arities.back().second) return false;
        open_arities.pop_back();
      }
    }
  };
  if (!rules) {
    if (!term(0) || !arrow()) return false;
    // Up to 16 occurrences, on_left scans the list as it stands; beyond that, sorting once makes
    // each lookup on the right a binary search. This has to happen after the whole left side is
    // read and before term(1).
    if (left_vars.size() > 16) {
      std::sort(left_vars.begin(), left_vars.end());
      left_sorted = true;
    }
    if (!term(1)) return false;
  } else {
    const auto target = [&] {
      const std::string_view n = name();
      return !n.empty() && leaf(n, 2);
    };
    if (!punct('[') || !term(2) || !arrow() || !target() || !punct(']') || !arrow() ||
        !punct('[')) {
      return false;
    }
    for (;;) {
      blanks();
      if (*p == ']') break;
      if (!term(2) || !arrow() || !target()) return false;
    }
    ++p;
  }
  blanks();
  // Stopping short of the end means that something follows the item, or that a byte inside the
  // line fits no token here; both are left to the reading by tokens.
  return p == end;
}

}  // namespace velor
