// Small builders for hand-made session rules.
#ifndef VELOR_TESTS_SIMULATOR_SIM_FIXTURE_H_
#define VELOR_TESTS_SIMULATOR_SIM_FIXTURE_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/render.h"
#include "core/run_context.h"
#include "simulator/simulator.h"

namespace velor {

struct SimFixture : ::testing::Test {
  SimFixture() {
    ctx.err = &err;
    ctx.out = &out;
  }

  Term c(const std::string& n) { return s.cst(n); }
  Term v(const std::string& n) { return s.var(n); }
  // A state term name(args).
  Term st(const std::string& name, std::initializer_list<Term> args) {
    std::vector<Term> a(args);
    return s.state_fact(s.cst(name), a);
  }
  Term knows(Term t) { return s.iknows(t); }
  Term pr(Term a, Term b) { return s.pair({a, b}); }
  Term pk(Term t) { return s.unary(Kind::Pk, t); }
  // Puts `members` under `type` in the type table, as the types section does.
  void types(const std::string& type, std::initializer_list<Term> members) {
    for (Term m : members) ctx.type_table.add(s.cst(type), m);
  }
  SessionRule rule(Term ls, Term lm, Term rs, Term rm, std::vector<Secret> secrets = {}) {
    return SessionRule{ls, lm, {}, rs, rm, std::move(secrets)};
  }
  std::string str(Term t) { return str_term(s, t); }
  // The plain rules of an execution, as positions in `rules`.
  std::vector<size_t> order(const Execution& e, const std::vector<SessionRule>& rules) {
    std::vector<size_t> out_order;
    for (const SessionRule& r : e.plain) {
      for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i] == r) {
          out_order.push_back(i);
          break;
        }
      }
    }
    return out_order;
  }

  RunContext ctx;
  TermStore& s = ctx.terms;
  std::ostringstream err, out;
  Term start = s.cst("start"), nil = s.cst("nil");
  Term message = ctx.message;
};

}  // namespace velor

#endif  // VELOR_TESTS_SIMULATOR_SIM_FIXTURE_H_
