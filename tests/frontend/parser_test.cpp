/*
 * Feeds small specification texts to parse_specification and checks what comes back. The
 * ParserTest cases compare the steps and initial states in the ParseReturn, and the type table
 * left in the RunContext, with terms built by hand in the store that the parse used. spec() wraps
 * the lines under test in the sections around them, so a test spells out little more than its
 * subject. Refusals take another path: outcome() turns the end of a parse into a string, and a
 * table pairs texts with the strings expected, which also fixes which refusal wins when several
 * apply.
 */
#include "frontend/parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/render.h"

namespace velor {
namespace {

// A specification with the given initial states and rules around a minimal
// signature and types section.
std::string spec(const std::string& inits, const std::string& rules,
                 const std::string& types = "A, B : agent\n",
                 const std::string& tail = "") {
  return "section signature:\nsection types:\n" + types + "section inits:\n" + inits +
         "\nsection rules:\n" + rules + "\n" + tail;
}
// Stands in where initial states are not the subject. Passing an empty string instead would not
// do, since a section inits without an initial state is a syntax error.
const std::string kInit = "initial_state init1 := state_R(a,b,0).iknows(a)";

// How parsing `text` ends: "ok", "reject:<message>", "syntax:<token>" or the
// failure's name.
std::string outcome(const std::string& text) {
  // A new context for each call keeps the terms and type entries of one text from reaching the
  // next.
  RunContext ctx;
  std::ostringstream sink;
  // Whatever is written to ctx.out during the parse ends in this local stream and not in the test
  // log.
  ctx.out = &sink;
  try {
    parse_specification(ctx, text);
    return "ok";
  } catch (const ParserRejection& r) {
    return "reject:" + r.message();
  } catch (const SyntaxError& e) {
    return "syntax:" + e.token();
  } catch (const Failure& f) {
    // Reached by a Failure that neither handler above took; it gives names such as
    // "Parsertypes.Xor_operator". An exception of a type not listed here leaves the function and
    // fails the calling test.
    return failure_name(f.kind());
  }
}

// GoogleTest builds a new fixture for each TEST_F, so each test starts with its own context and an
// unused type table.
struct ParserTest : ::testing::Test {
  RunContext ctx;
  // Expected terms come from the same store the parse fills. A test that parses into a second
  // RunContext has to build its expectations from that context's `terms` instead of using c, v and
  // P.
  TermStore& s = ctx.terms;
  // The parser picks between c and v by spelling: names with a small first letter and numbers such
  // as 1 are constants, names with a capital are variables.
  Term c(const char* n) { return s.cst(n); }
  Term v(const char* n) { return s.var(n); }
  // A list of one still gives a pair node, so P({M}) is not the same as M. The tests rely on the
  // difference: iknows(M) yields P({M}), but gives(M) yields plain M.
  Term P(std::initializer_list<Term> items) { return s.pair(items); }
  ParseReturn parse(const std::string& text) { return parse_specification(ctx, text); }
};

// Takes one complete specification through signature, types, inits, rules and properties, and
// checks each part of the result that it fills.
TEST_F(ParserTest, WorkedExample) {
  const std::string text =
      "section signature:\n"
      "state_Alice : agent * agent * nat -> fact\n"
      "section types:\n"
      "A, B : agent\n"
      "Na : text\n"
      "1 : nat\n"
      "section inits:\n"
      "initial_state init1 := state_Alice(a,b,1).iknows(a)\n"
      "section rules:\n"
      "step step1(A,B,Na) := state_Alice(A,B,1).iknows(start) =[exists Na]=> "
      "state_Alice(A,B,2).iknows(crypt(pk(B),Na)).secret(Na,na,b)\n"
      "section properties:\n"
      "property secrecy_of_na ...\n";
  ParseReturn r = parse(text);
  Term alice = c("state_Alice"), A = v("A"), B = v("B"), Na = v("Na");

  ASSERT_EQ(r.steps.size(), 1u);
  const StepIF& st = r.steps[0];
  // The fact's name becomes the first item of the pair, ahead of its arguments: state_Alice(A,B,1)
  // is pair(state_Alice,A,B,1).
  EXPECT_EQ(st.lstates, (std::vector<WFact>{{0, P({alice, A, B, c("1")})}}));
  // iknows facts of the left side are kept apart from the state facts, in lknows.
  EXPECT_EQ(st.lknows, (std::vector<Term>{P({c("start")})}));
  ASSERT_EQ(st.exists.size(), 1u);
  EXPECT_EQ(st.exists[0].kind, CondKind::Equal);
  EXPECT_EQ(st.exists[0].a, Na);
  // "exists Na" turns into the equation Na = fresh value, whose name is "nonce" followed by the
  // variable's name.
  EXPECT_EQ(st.exists[0].b, s.fresh("nonceNa"));
  TermIF rhs;
  rhs.states = {{0, P({alice, A, B, c("2")})}};
  Term pkB = s.app("pk", std::vector<Term>{B});
  rhs.iknows = {P({s.crypt(pkB, Na)})};
  rhs.secret = {Secret{Na, c("na"), c("b"), {}}};
  // Compares the whole right side at once, so a fact filed in a field that `rhs` leaves unset
  // would fail here too.
  EXPECT_EQ(st.rhs, rhs);
  EXPECT_EQ(str_term(s, st.rhs.iknows[0]), "pair(crypt(pk(B),Na))");

  ASSERT_EQ(r.inits.size(), 1u);
  EXPECT_EQ(r.inits[0].iknows, (std::vector<Term>{P({c("a")})}));
  EXPECT_EQ(r.inits[0].states, (std::vector<WFact>{{0, P({alice, c("a"), c("b"), c("1")})}}));
  EXPECT_TRUE(r.inits[0].secrets.empty());
  EXPECT_TRUE(r.contains_facts.empty());

  // The declared entries keep the order of the text. The parser adds i to the agent entry and a
  // bool entry at the end; the signature's state_Alice leaves no entry.
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{c("i"), A, B}, c("agent")},
                                    {{Na}, c("text")},
                                    {{c("1")}, c("nat")},
                                    {{c("false"), c("true")}, c("bool")}}));
}

TEST_F(ParserTest, TypeTableInsertions) {
  // i goes in front of the agent entry; bool is created, then extended.
  parse(spec(kInit, "", "A, B : agent\n"));
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{c("i"), v("A"), v("B")}, c("agent")},
                                    {{c("false"), c("true")}, c("bool")}}));
}

TEST_F(ParserTest, TypeTableKeepsAnEarlierEntryHoldingI) {
  // The walk stops at the first entry holding i, even of another type; an
  // existing bool entry receives true and false; repeated atoms stay.
  parse(spec(kInit, "", "i : text\nA : agent\nok, A : bool\n"));
  // A is listed under both agent and bool, and the agent entry gets no i because "i : text"
  // already holds it. The order false, true, ok fits each constant being put in front, true first
  // and then false.
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{c("i")}, c("text")},
                                    {{v("A")}, c("agent")},
                                    {{c("false"), c("true"), c("ok"), v("A")}, c("bool")}}));
  // A second context, so that the entries seen come from this text alone.
  RunContext other;
  parse_specification(other, spec(kInit, "", "A, B, A : agent\n"));
  Term A = other.terms.var("A"), B = other.terms.var("B");
  ASSERT_GE(other.type_table.entry_count(), 1u);
  EXPECT_EQ(other.type_table.entries()[0].members,
            (std::vector<Term>{other.terms.cst("i"), A, B, A}));
}

// Shows what each spelling of a type is stored as: operators are built as terms and wrapped,
// set(agent) becomes the plain constant message, and a bare set stays a constant of that name.
TEST_F(ParserTest, TypesAndTheirValues) {
  parse(spec(kInit, "",
             "K : crypt(agent,text)\nS : set(agent)\nF : apply(hash_func,pair(text,nat))\n"
             "I : inv(public_key)\nY : scrypt(symmetric_key,text)\nW : set\n"));
  auto entries = ctx.type_table.entries();
  // Guards the indexing below. Only the six declared entries are examined, so entries the parser
  // adds after them do not matter here.
  ASSERT_GE(entries.size(), 6u);
  // Compound types carry a CompoundType node around the term, which tells the type
  // crypt(agent,text) from an ordinary term of that shape.
  auto ct = [&](Term t) { return s.unary(Kind::CompoundType, t); };
  EXPECT_EQ(entries[0].type, ct(s.crypt(c("agent"), c("text"))));
  EXPECT_EQ(entries[1].type, c("message"));
  // The wrapper goes around nested types as well: the inner pair(text,nat) has its own, inside the
  // one around apply.
  EXPECT_EQ(entries[2].type, ct(s.apply(c("hash_func"), ct(P({c("text"), c("nat")})))));
  EXPECT_EQ(entries[3].type, ct(s.inv(c("public_key"))));
  EXPECT_EQ(entries[4].type, ct(s.scrypt(c("symmetric_key"), c("text"))));
  EXPECT_EQ(entries[5].type, c("set"));
}

// An operator name gets its own kind of term only with the right number of arguments. pair(a,b) is
// a pair and inv(a) an inverse, but pair(a,b,c), inv(a,b) and crypt(k) become applications of a
// function that happens to have that name. exp(a) is such an application too, while exp with two
// arguments is refused, as the outcome table shows.
TEST_F(ParserTest, TermBuilding) {
  ParseReturn r = parse(spec(
      "initial_state init1 := state_R(pair(a,b),pair(a,b,c),exp(a),inv(a),inv(a,b),"
      "apply(f,a),crypt(k,a),scrypt(k,a),crypt(k),f(A,g(B)))",
      ""));
  ASSERT_EQ(r.inits.size(), 1u);
  Term a = c("a"), b = c("b"), k = c("k");
  auto app = [&](const char* n, std::vector<Term> args) { return s.app(n, args); };
  EXPECT_EQ(r.inits[0].states[0].term,
            P({c("state_R"), P({a, b}), app("pair", {a, b, c("c")}), app("exp", {a}), s.inv(a),
               app("inv", {a, b}), s.apply(c("f"), a), s.crypt(k, a), s.scrypt(k, a),
               app("crypt", {k}), app("f", {v("A"), app("g", {v("B")})})}));
}

// Puts the fact kinds allowed on a right side into one step and checks the field and the shape
// each of them ends in.
TEST_F(ParserTest, FactBuilding) {
  ParseReturn r = parse(spec(
      kInit,
      "step s1(A) := state_R(A).iknows(X,Y) => state_R(A).iknows(M)."
      "witness(A,B,id,M).request(A,B,id,M).srequest(A,B,id,M).request(A,B,id,M,S)."
      "wrequest(A,B,id,M,S).secret(M,l,S).gives(M).contains(A,S).contains(B,S)"));
  ASSERT_EQ(r.steps.size(), 1u);
  const StepIF& st = r.steps[0];
  Term A = v("A"), B = v("B"), id = c("id"), M = v("M"), S = v("S");
  // Several arguments of one iknows make one pair, not several entries.
  EXPECT_EQ(st.lknows, (std::vector<Term>{P({v("X"), v("Y")})}));
  const TermIF& rhs = st.rhs;
  EXPECT_EQ(rhs.iknows, (std::vector<Term>{P({M})}));
  // A witness keeps its two agents in the order written, both as fields and at the head of the
  // pair.
  EXPECT_EQ(rhs.witness, (std::vector<WitnessFact>{{A, B, P({A, B, id, M})}}));
  // A request has its first two arguments swapped: request(A,B,id,M) is stored with B before A, in
  // the fields and in the pair. The flag is true for wrequest only.
  const RequestFact strong{B, A, false, P({B, A, id, M})};
  const RequestFact weak{B, A, true, P({B, A, id, M})};
  // request with four terms, srequest, and request with five terms all give the same value, since
  // the fifth term S is not kept. The list follows the text, so the wrequest comes last.
  EXPECT_EQ(rhs.request, (std::vector<RequestFact>{strong, strong, strong, weak}));
  EXPECT_EQ(rhs.secret, (std::vector<Secret>{{M, c("l"), S, {}}}));
  EXPECT_EQ(rhs.gives, (std::vector<Term>{M}));
  EXPECT_EQ(rhs.contains, (std::vector<ContainsFact>{{A, S}, {B, S}}));
  EXPECT_TRUE(st.exists.empty());
}

// Covers both forms of the exists clause. A list of names gives Equal conditions with fresh
// values, and a list of bracketed equations gives AbstractedBy conditions. The two forms cannot be
// mixed in one clause, and a clause cannot precede the --> arrow; the outcome table has both as
// syntax errors.
TEST_F(ParserTest, ExistsClauses) {
  ParseReturn r = parse(spec(
      kInit,
      "step s1(A) := state_R(A) =[exists N,Kab]=> state_R(A)\n"
      "step s2(A) := state_R(A) =[exists (K=fk(B,A)),(X=g(a))]=> state_R(A)\n"
      "step s3(A) := state_R(A) --> state_R(A)"));
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_EQ(r.steps[0].exists,
            (std::vector<Condition>{{CondKind::Equal, v("N"), s.fresh("nonceN"), {}},
                                    {CondKind::Equal, v("Kab"), s.fresh("nonceKab"), {}}}));
  // The arguments keep their order: fk(B,A) must be matched by {B, A}.
  std::vector<Term> fk_args{v("B"), v("A")}, g_args{c("a")};
  EXPECT_EQ(r.steps[1].exists,
            (std::vector<Condition>{
                {CondKind::AbstractedBy, v("K"), s.abstraction(c("fk"), fk_args), {}},
                {CondKind::AbstractedBy, v("X"), s.abstraction(c("g"), g_args), {}}}));
  EXPECT_TRUE(r.steps[2].exists.empty());
}

// Conditions on the left alone or on the right alone are read and then discarded. Only a rule with
// conditions on both sides is refused, with ConditionsinIF.
TEST_F(ParserTest, ConditionsOnOneSideAreDropped) {
  ParseReturn r = parse(spec(
      kInit,
      "step s1(A) := state_R(A) & equal(A,B) & not(equal(A,c)) =[exists N]=> state_R(A)\n"
      "step s2(A) := state_R(A) => state_R(A) & not(not(equal(A,B)))"));
  ASSERT_EQ(r.steps.size(), 2u);
  // Conditions and exists entries are both written with equal or Equal, so this makes sure that
  // equal(A,B) did not slip in beside the nonce.
  EXPECT_EQ(r.steps[0].exists,
            (std::vector<Condition>{{CondKind::Equal, v("N"), s.fresh("nonceN"), {}}}));
  EXPECT_EQ(r.steps[0].lstates, (std::vector<WFact>{{0, P({c("state_R"), v("A")})}}));
}

// The arrow decides: with --> a contains fact on the left is dropped and the facts around it are
// kept, whereas with => the same fact ends in SetHandling.
TEST_F(ParserTest, ActionStepDropsLeftContainsFacts) {
  ParseReturn r = parse(spec(kInit, "step s1(A) := state_R(A).contains(X,S).iknows(M) --> state_R(A)"));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].lstates, (std::vector<WFact>{{0, P({c("state_R"), v("A")})}}));
  EXPECT_EQ(r.steps[0].lknows, (std::vector<Term>{P({v("M")})}));
}

// contains facts are taken out of the initial states and gathered in a single list for the whole
// specification.
TEST_F(ParserTest, ContainsFactsOfInitialStates) {
  const ParseReturn one =
      parse(spec("initial_state init1 := state_R(a).contains(a,s).iknows(a).contains(b,s)", ""));
  Term a = c("a"), b = c("b"), s1 = c("s");
  EXPECT_EQ(one.contains_facts, (std::vector<ContainsFact>{{a, s1}, {b, s1}}));

  RunContext two;
  TermStore& t = two.terms;
  const ParseReturn three =
      parse_specification(two, spec("initial_state init1 := state_R(a).contains(a,s).contains(b,s)\n"
                                    "initial_state init2 := state_R(b).contains(c,u)\n"
                                    "initial_state init3 := state_R(c).contains(d,u).contains(e,u)",
                                    ""));
  // The states come in reverse but the facts within a state do not: d and e from init3, then c
  // from init2, then a and b from init1. Sorting this list or reversing it completely would break
  // the expectation.
  EXPECT_EQ(three.contains_facts,
            (std::vector<ContainsFact>{{t.cst("d"), t.cst("u")},
                                       {t.cst("e"), t.cst("u")},
                                       {t.cst("c"), t.cst("u")},
                                       {t.cst("a"), t.cst("s")},
                                       {t.cst("b"), t.cst("s")}}));
}

// Facts are sorted into fields by kind wherever they stand in the text: the iknows before state_R
// and the state_S after contains both arrive. Each initial state has its own lists, so iknows(b)
// appears in init2 alone.
TEST_F(ParserTest, InitialStatesKeepKnowledgeStatesAndSecrets) {
  ParseReturn r = parse(spec(
      "initial_state init1 := iknows(a).state_R(a).secret(k,l,s).contains(a,s).state_S(b)\n"
      "initial_state init2 := iknows(b)",
      ""));
  ASSERT_EQ(r.inits.size(), 2u);
  EXPECT_EQ(r.inits[0].iknows, (std::vector<Term>{P({c("a")})}));
  EXPECT_EQ(r.inits[0].states,
            (std::vector<WFact>{{0, P({c("state_R"), c("a")})}, {0, P({c("state_S"), c("b")})}}));
  EXPECT_EQ(r.inits[0].secrets, (std::vector<Secret>{{c("k"), c("l"), c("s"), {}}}));
  EXPECT_EQ(r.inits[1].iknows, (std::vector<Term>{P({c("b")})}));
}

// A leading block of sections and the goals after the rules are parsed but contribute nothing to
// the result.
TEST_F(ParserTest, PreludeAndGoalsLeaveNoValue) {
  const std::string text =
      "section typeSymbols: agent, text, set(agent)\n"
      "section signature: message > agent message > text\n"
      "section types: PreludeM : message\n"
      "section equations: f(X) = g(X, a)\n"
      "section intruder:\n"
      "step gen (M1,M2) := iknows(M1).iknows(M2) => iknows(pair(M1,M2))\n" +
      spec(kInit, "step s1(A) := state_R(A) => state_R(A)", "A : agent\n",
           "section attack_states:\n"
           "attack_state g1 (M,S) := iknows(M).secret(M,l,S).not(srequest(A,B,c,d)) & "
           "not(contains(i,S)) & not(not(equal(M,a))) & equal(A,B)\n"
           "attack_state g2 (M) := request(A,B,c,d,e).wrequest(A,B,c,d,e).witness(A,B,c,d)."
           "gives(M).contains(a,b).f(M)\n"
           "section properties:\n"
           "section attack_states:\n"
           "property anything at all (");
  ParseReturn r = parse(text);
  // One step, s1: the step gen of section intruder is not counted.
  EXPECT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.inits.size(), 1u);
  // PreludeM is absent, so declarations in the leading block do not reach the type table.
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{c("i"), v("A")}, c("agent")},
                                    {{c("false"), c("true")}, c("bool")}}));
}

TEST_F(ParserTest, RepeatedCompoundTypesAreReadAlike) {
  // Types spelt the same way again, spelt with a different ending or
  // another spacing, and one spread over two lines; more distinct types
  // than are remembered at once.
  std::string types =
      "A : pair(agent,text)\nB : pair(agent,text)\nC : pair(agent,text2)\n"
      "D : pair(agent, text)\nE : pair (agent,text)\nF : pair(agent,\ntext)\n"
      "G : pair(agent,text)   % a comment\nH : pair(agent,text) x : text\n";
  // Ten different types pass before U0 asks for inv(t0) again, so a type that is no longer
  // remembered has to be read anew with the same result.
  for (int k = 0; k < 10; ++k) types += "T" + std::to_string(k) + " : inv(t" + std::to_string(k) + ")\n";
  for (int k = 0; k < 10; ++k) types += "U" + std::to_string(k) + " : inv(t" + std::to_string(k) + ")\n";
  types += "x : set(agent)\ny : set(agent)\n";
  parse(spec(kInit, "", types));
  auto ct = [&](Term t) { return s.unary(Kind::CompoundType, t); };
  // Spacing, a line break or a comment must not change the type, so A, B and D to H share this one
  // term. C must not: text2 begins like text but is another name.
  const Term at = ct(P({c("agent"), c("text")}));
  std::vector<TypeEntry> expected = {{{v("A")}, at}, {{v("B")}, at},
                                     {{v("C")}, ct(P({c("agent"), c("text2")}))},
                                     {{v("D")}, at}, {{v("E")}, at}, {{v("F")}, at},
                                     {{v("G")}, at}, {{v("H")}, at}};
  for (const char* head : {"T", "U"}) {
    for (int k = 0; k < 10; ++k) {
      const std::string n = std::to_string(k);
      expected.push_back({{s.var(head + n)}, ct(s.inv(s.cst("t" + n)))});
    }
  }
  expected.push_back({{c("x")}, c("message")});
  expected.push_back({{c("y")}, c("message")});
  std::vector<TypeEntry> entries = ctx.type_table.entries();
  // There are 8 + 20 + 2 = 30 expected entries, and one more for the x on H's line, which is left
  // out of `expected`.
  ASSERT_GE(entries.size(), expected.size() + 1);
  // H's line goes on with "x : text" after the type.
  ASSERT_EQ(entries[7].members, (std::vector<Term>{v("H")}));
  EXPECT_EQ(entries[7].type, at);
  // Index 8 is that x : text, right behind H at index 7. Once it is gone, cutting to the expected
  // length also removes the entries that follow the declared ones, such as bool.
  entries.erase(entries.begin() + 8);
  entries.resize(expected.size());
  EXPECT_EQ(entries, expected);

  // What follows a type read again is placed as after a type read once.
  struct Case {
    std::string first, second;
    int line, column;  // of the "]" after the second
  };
  const std::vector<Case> cases = {
      {"pair(agent,text)", "pair(agent,text)", 4, 22},
      {"pair(agent,text)", "pair(agent,text2)", 4, 23},
      {"pair(agent,\ntext)", "pair(agent,\ntext)", 6, 7},
  };
  for (const Case& k : cases) {
    const std::string text = spec(kInit, "", "A : " + k.first + "\nB : " + k.second + " ]\n");
    try {
      RunContext other;
      parse_specification(other, text);
      // ADD_FAILURE records the failure and lets the remaining cases run.
      ADD_FAILURE() << "no syntax error";
    } catch (const SyntaxError& e) {
      EXPECT_EQ(e.token(), "]");
      EXPECT_EQ(e.line(), k.line) << k.second;
      EXPECT_EQ(e.column(), k.column) << k.second;
    }
  }
}

// Checks the details of a SyntaxError that outcome() leaves out: the position and the expected
// tokens.
TEST_F(ParserTest, SyntaxErrorCarriesPosition) {
  try {
    parse("section signature:\r\nsection types:\n");
    FAIL() << "no syntax error";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.line(), 1);
    // "section signature:" is 18 characters long, so the carriage return is at column 19. It is
    // reported as a token of its own because the grammar does not count it as white space.
    EXPECT_EQ(e.column(), 19);
    EXPECT_EQ(e.token(), "\r");
    EXPECT_EQ(e.expected(), "\"section types:\"");
  }
  try {
    parse(spec(kInit, "step s1(A) := state_R(A) => state_R(A"));
    FAIL() << "no syntax error";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.token(), "end of input");
    // The expected tokens are given with their quotes, joined by "or".
    EXPECT_EQ(e.expected(), "\",\" or \")\"");
  }
}

// One row per refusal and failure the parser can reach.
struct OutcomeCase {
  // Printed when the row fails, to tell which one it was.
  const char* what;
  std::string text;
  // Written in the notation that the function of the same name returns.
  std::string outcome;
};

// Besides single refusals, the rows settle precedence. On a left side the order is gives, secret,
// request, witness, then contains, then conditions on both sides; in an initial state it is gives,
// request, witness. The place in the text does not count: gives wins even when it is written last.
// A term refused on the right side comes before a fact refused on the left.
TEST(ParserOutcomeTest, RefusalsAndFailures) {
  const std::string init = kInit;
  // These helpers put one fragment in its place and keep the rest valid, so the outcome depends on
  // the fragment alone.
  auto rule = [&](const std::string& r) { return spec(init, r); };
  auto in_init = [&](const std::string& facts) {
    return spec("initial_state init1 := " + facts, "");
  };
  auto typed = [&](const std::string& ty) { return spec(init, "", "A : " + ty + "\n"); };
  // Goals have rules of their own: request needs five terms here, though four will do in a step,
  // and srequest is accepted only under not.
  auto goal = [&](const std::string& g) {
    return spec(init, "", "A : agent\n", "section attack_states:\nattack_state g (M) := " + g);
  };
  // Messages are compared to the letter, including the newline that ends those about initial
  // states. Rows with junk behind a refused construct expect the refusal, not a syntax error, so a
  // refusal must be raised as soon as its construct has been read and not after the whole text.
  const std::vector<OutcomeCase> cases = {
      {"plain", rule("step s(A) := state_R(A) => state_R(A)"), "ok"},
      // Terms and types.
      {"xor in a term", rule("step s(A) := state_R(A) => iknows(xor(A,B))"), "Parsertypes.Xor_operator"},
      {"xor of one", rule("step s(A) := state_R(A) => iknows(xor(A))"), "Parsertypes.Xor_operator"},
      {"exp in a term", in_init("state_R(exp(a,b))"), "Parsertypes.Exp_operator"},
      {"exp of three", in_init("state_R(exp(a,b,c))"), "ok"},
      {"xor in a type", typed("xor(agent,text)"), "Parsertypes.Xor_operator"},
      {"exp in a type", typed("exp(agent,text)"), "Parsertypes.Exp_operator"},
      {"unknown type operator", typed("pair(agent,text,nat)"), "reject:Unknown IF_Operator pair"},
      {"unknown type name", typed("hash(agent)"), "reject:Unknown IF_Operator hash"},
      {"exp of one in a type", typed("exp(agent)"), "reject:Unknown IF_Operator exp"},
      {"inner type refused first", typed("hash(xor(agent))"), "Parsertypes.Xor_operator"},
      {"enumerated type", typed("{a, b}"), "reject:No list of types for now."},
      {"type in a signature", "section signature:\nf : hash(agent) -> fact\n" + typed("agent"),
       "reject:Unknown IF_Operator hash"},
      {"xor in an equation", "section typeSymbols: agent\nsection signature:\nsection types:\n"
                             "section equations: xor(A,B) = xor(B,A)\nsection intruder:\n" + rule(""),
       "Parsertypes.Xor_operator"},
      // Conditions.
      {"conditions on both sides", rule("step s(A) := state_R(A) & equal(A,B) => state_R(A) & equal(A,B)"),
       "Parsertypes.ConditionsinIF"},
      {"then a stray byte", rule("step s(A) := state_R(A) & equal(A,B) => state_R(A) & equal(A,B) $"),
       "Parsertypes.ConditionsinIF"},
      {"action, both sides", rule("step s(A) := state_R(A) & equal(A,B) --> state_R(A) & equal(A,B)"),
       "Parsertypes.ConditionsinIF"},
      {"action, both sides, contains",
       rule("step s(A) := state_R(A).contains(A,S) & equal(A,B) --> state_R(A) & equal(A,B)"),
       "Parsertypes.SetHandling"},
      {"reaction, left contains", rule("step s(A) := state_R(A).contains(A,S) => state_R(A)"),
       "Parsertypes.SetHandling"},
      {"contains as a condition", rule("step s(A) := state_R(A) & contains(A,S) => state_R(A)"),
       "Parsertypes.SetHandling"},
      {"contains under not", rule("step s(A) := state_R(A) => state_R(A) & not(contains(A,S))"),
       "Parsertypes.SetHandling"},
      {"leq", rule("step s(A) := state_R(A) & leq(A,B) => state_R(A)"),
       "reject:LEQ(...) is not supportedat the moment."},
      {"leq under not, then junk", rule("step s(A) := state_R(A) & not(leq(A,B) $"),
       "reject:LEQ(...) is not supportedat the moment."},
      {"not of not", rule("step s(A) := state_R(A) & not(not(not(equal(A,B)))) => state_R(A)"), "ok"},
      // Left-hand sides, in their order of precedence.
      {"gives left", rule("step s(A) := state_R(A).witness(A,B,c,d).gives(A) => state_R(A)"),
       "reject:gives in left-hand side."},
      {"secret left", rule("step s(A) := state_R(A).request(A,B,c,d).secret(A,l,S) => state_R(A)"),
       "reject:secret in left-hand side."},
      {"request left", rule("step s(A) := witness(A,B,c,d).wrequest(A,B,c,d,e) => state_R(A)"),
       "reject:request in left-hand side."},
      {"witness left", rule("step s(A) := state_R(A).witness(A,B,c,d) & equal(A,B) => state_R(A) & equal(A,B)"),
       "reject:witness in left-hand side."},
      {"gives left beats contains", rule("step s(A) := contains(A,S).gives(A) => state_R(A)"),
       "reject:gives in left-hand side."},
      {"witness left, xor right", rule("step s(A) := witness(A,B,c,d) => iknows(xor(A,B))"),
       "Parsertypes.Xor_operator"},
      {"right side is not examined", rule("step s(A) := state_R(A) => gives(A).witness(A,B,c,d).secret(A,l,s)"),
       "ok"},
      // Initial states.
      {"gives in init", in_init("state_R(a).witness(a,b,c,d).request(a,b,c,d).gives(a)"),
       "reject:gives(..) in initial state\n"},
      {"request in init", in_init("state_R(a).witness(a,b,c,d).request(a,b,c,d)"),
       "reject:request(..) in initial state\n"},
      {"srequest in init", in_init("srequest(a,b,c,d)"), "reject:request(..) in initial state\n"},
      {"wrequest in init", in_init("wrequest(a,b,c,d,e)"), "reject:request(..) in initial state\n"},
      {"witness in init", in_init("state_R(a).witness(a,b,c,d)"), "reject:witness(..) in initial state\n"},
      {"secret and contains in init", in_init("secret(a,b,c).contains(a,c)"), "ok"},
      {"init refusal before junk", in_init("gives(a) ]"), "reject:gives(..) in initial state\n"},
      // Goals.
      {"leq in a goal", goal("iknows(M) & leq(M,a)"), "reject:Sorry, no leq(...) for now."},
      {"leq in a negated goal", goal("iknows(M) & not(not(leq(M,a)))"), "reject:Sorry, no leq(...) for now."},
      {"xor in a goal", goal("iknows(xor(M))"), "Parsertypes.Xor_operator"},
      {"srequest goal fact", goal("srequest(A,B,c,d)"), "syntax:srequest"},
      {"four-term request goal", goal("request(A,B,c,d)"), "syntax:)"},
      {"five-term request goal", goal("request(A,B,c,d,e)"), "ok"},
      {"secret of two in a goal", goal("secret(A,B)"), "syntax:)"},
      {"contains as goal condition", goal("iknows(M) & contains(M,S)"), "syntax:contains"},
      {"fact under not as goal condition", goal("iknows(M) & not(srequest(A,B,c,d))"), "ok"},
      // Syntax errors.
      {"empty input", "", "syntax:end of input"},
      {"carriage returns", spec(init, "").insert(18, "\r"), "syntax:\r"},
      {"state_ alone", in_init("state_(a)"), "syntax:state_"},
      {"variable applied", in_init("state_R(X(a))"), "syntax:("},
      {"fact without argument", in_init("state_R()"), "syntax:)"},
      {"witness of five", in_init("witness(a,b,c,d,e)"), "syntax:,"},
      {"request of six", rule("step s(A) := state_R(A) => request(A,B,c,d,e,f)"), "syntax:,"},
      {"wrequest of four", rule("step s(A) := state_R(A) => wrequest(A,B,c,d)"), "syntax:)"},
      {"gives of two", rule("step s(A) := state_R(A) => gives(A,B)"), "syntax:,"},
      {"exists with action", rule("step s(A) := state_R(A) =[exists N]--> state_R(A)"), "syntax:-->"},
      {"mixed exists", rule("step s(A) := state_R(A) =[exists N,(K=f(A))]=> state_R(A)"), "syntax:("},
      {"empty right side", rule("step s(A) := state_R(A) =>"), "syntax:end of input"},
      {"keyword as a term", in_init("state_R(secret)"), "syntax:secret"},
      {"no initial state", "section signature:\nsection types:\nsection inits:\nsection rules:\n",
       "syntax:section rules:"},
      {"mixed signature", "section signature:\nmessage > agent\nf : agent -> fact\n" + typed("agent"),
       "syntax::"},
      {"signature in the other order", "section signature:\nf : agent -> fact\nmessage > agent\n" + typed("agent"),
       "syntax:>"},
      {"junk in properties", spec(init, "", "A : agent\n", "section properties:\nfoo"), "syntax:foo"},
      {"junk after the rules", spec(init, "", "A : agent\n", "~"), "syntax:~"},
      {"term refused before junk", rule("step s(A) := state_R(A) => iknows(xor(A)) ["), "Parsertypes.Xor_operator"},
      {"text after property", spec(init, "", "A : agent\n", "section properties:\nproperty \x01\r]]]"), "ok"},
  };
  for (const OutcomeCase& c : cases) {
    // EXPECT rather than ASSERT, so that one wrong row does not hide the ones after it.
    EXPECT_EQ(outcome(c.text), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace velor
