// Short builders for the terms the automata tests write by hand.
#ifndef VELOR_TESTS_AUTOMATA_TEST_TERMS_H_
#define VELOR_TESTS_AUTOMATA_TEST_TERMS_H_

#include <string>
#include <vector>

#include "core/render.h"
#include "core/run_context.h"

namespace velor {

// Wraps a term store so that expected terms can be written as nested calls. Terms built twice from
// the same parts compare equal, which lets tests state an expected term directly.
struct TestTerms {
  explicit TestTerms(TermStore& store) : s(store) {}
  // Held by reference, so the store must outlive this object; the fixtures declare the context
  // before it for that reason.
  TermStore& s;

  Term c(const std::string& n) { return s.cst(n); }
  Term v(const std::string& n) { return s.var(n); }
  // Taking the list by value lets callers pass a braced list.
  Term pair(std::vector<Term> l) { return s.pair(l); }
  Term crypt(Term a, Term b) { return s.crypt(a, b); }
  Term inv(Term a) { return s.inv(a); }
  Term iknows(Term a) { return s.iknows(a); }
  Term agt(Term a) { return s.unary(Kind::Agt, a); }
  Term msg(Term a) { return s.unary(Kind::Msg, a); }
  Term pk(Term a) { return s.unary(Kind::Pk, a); }
  Term sk(Term a) { return s.unary(Kind::Sk, a); }
  Term nonce(Term a) { return s.unary(Kind::Nonce, a); }
  Term text(Term a) { return s.unary(Kind::Text, a); }
  Term protect(Term a) { return s.unary(Kind::Protect, a); }
  // The abstraction's name is itself a constant term, unlike the plain string that app takes.
  Term abs(const std::string& f, std::vector<Term> l) { return s.abstraction(c(f), l); }
  Term agent_abs(const std::string& f, Term a) { return s.agent_abstraction(c(f), a); }
  Term fact(const std::string& h, std::vector<Term> l) { return s.state_fact(c(h), l); }
  Term app(const std::string& f, std::vector<Term> l) { return s.app(f, l); }

  // Keeps the order of the list, so comparing the texts also checks the order of the results.
  std::vector<std::string> texts(const std::vector<Term>& l) const {
    std::vector<std::string> out;
    for (Term t : l) out.push_back(str_term(s, t));
    return out;
  }
  std::string text_of(Term t) const { return str_term(s, t); }
};

// A final rule left -> right with no conditions and no secrets.
inline FinalRule final_rule(Term left, Term right) {
  // Fields not set here keep the defaults of FinalRule.
  FinalRule r;
  r.left = left;
  r.right = right;
  return r;
}

}  // namespace velor

#endif  // VELOR_TESTS_AUTOMATA_TEST_TERMS_H_
