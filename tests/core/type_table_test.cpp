#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/term.h"
#include "core/type_table.h"
#include "core/utilities.h"

namespace velor {
namespace {

struct TypeTableTest : ::testing::Test {
  // Members are initialised in the order they are declared: the store before the terms it makes,
  // and message before the table that takes it.
  TermStore s;
  Term agent = s.cst("agent"), text = s.cst("text"), message = s.cst("message");
  Term A = s.var("A"), B = s.var("B");
  TypeTable table{message};
};

TEST_F(TypeTableTest, FirstEntryWinsAndUnknownIsMessage) {
  EXPECT_EQ(table.type_of(A), message);
  table.assign({{{A}, text}, {{A, B}, agent}});
  EXPECT_EQ(table.type_of(A), text);
  EXPECT_EQ(table.type_of(B), agent);
}

TEST_F(TypeTableTest, EntriesInOnePieceGiveTheSameTable) {
  // Entry bounds, an entry without members and an atom listed twice.
  const std::vector<TypeEntry> entries{{{A, B, A}, agent}, {{}, text}, {{B}, text}, {{A}, agent}};
  // The second list holds the end of each entry in the first: 0 to 3 is A, B, A, 3 to 3 is empty,
  // 3 to 4 is B and 4 to 5 is A.
  TypeEntryList list{{A, B, A, B, A}, {3, 3, 4, 5}, {agent, text, text, agent}};
  table.assign_list(list);
  TypeTable expected{message};
  expected.assign(entries);
  EXPECT_EQ(table.entries(), expected.entries());
  EXPECT_EQ(table.entries(), entries);
  EXPECT_EQ(table.membership_count(), expected.membership_count());
}

TEST_F(TypeTableTest, AddGoesToFirstEntryOfTheTypeNotHoldingTheTerm) {
  table.assign({{{A}, agent}});
  // The only agent entry already holds A, so add appends a second one instead of doing nothing.
  table.add(agent, A);
  EXPECT_EQ(table.entries(), (std::vector<TypeEntry>{{{A}, agent}, {{A}, agent}}));
  table.add(agent, A);
  EXPECT_EQ(table.entry_count(), 3u);
  table.add(agent, B);
  EXPECT_EQ(table.entries()[0], (TypeEntry{{B, A}, agent}));

  TypeTable other{message};
  other.assign({{{B}, text}});
  other.add(agent, A);
  EXPECT_EQ(other.entries(), (std::vector<TypeEntry>{{{B}, text}, {{A}, agent}}));
}

TEST_F(TypeTableTest, ParserVariantStopsAtAnyEntryHoldingTheTerm) {
  Term i = s.cst("i"), bool_ = s.cst("bool");
  table.assign({{{A, B}, agent}});
  table.add_parser(agent, i);
  table.add_parser(bool_, s.cst("true"));
  table.add_parser(bool_, s.cst("false"));
  EXPECT_EQ(table.entries(),
            (std::vector<TypeEntry>{{{i, A, B}, agent}, {{s.cst("false"), s.cst("true")}, bool_}}));
  TypeTable t2{message};
  t2.assign({{{i}, text}});
  // A text entry already holds i, so the call changes nothing, where add would have appended an
  // agent entry.
  t2.add_parser(agent, i);
  EXPECT_EQ(t2.entries(), (std::vector<TypeEntry>{{{i}, text}}));
}

TEST_F(TypeTableTest, TermInSeveralEntries) {
  // A held by the second entry, then added to the first: its type becomes
  // the first entry's, and further additions of A to that type go to new
  // entries, one each.
  table.assign({{{B}, agent}, {{A}, text}});
  table.add(agent, A);
  EXPECT_EQ(table.type_of(A), agent);
  table.add(text, A);
  table.add(agent, A);
  table.add(agent, A);
  EXPECT_EQ(table.entries(),
            (std::vector<TypeEntry>{
                {{A, B}, agent}, {{A}, text}, {{A}, text}, {{A}, agent}, {{A}, agent}}));
  // A counts once for each entry that holds it: 2 + 1 + 1 + 1 + 1.
  EXPECT_EQ(table.membership_count(), 6u);
  table.add_parser(agent, B);
  EXPECT_EQ(table.membership_count(), 6u);
}

// The table as a plain sequence of entries, walked in full at every step.
struct ReferenceTable {
  std::vector<TypeEntry> entries;
  static bool holds(const TypeEntry& e, Term x) {
    return std::find(e.members.begin(), e.members.end(), x) != e.members.end();
  }
  void add(Term t, Term x) {
    for (TypeEntry& e : entries) {
      if (e.type == t && !holds(e, x)) {
        e.members.insert(e.members.begin(), x);
        return;
      }
    }
    entries.push_back({{x}, t});
  }
  void add_parser(Term t, Term x) {
    for (TypeEntry& e : entries) {
      if (e.type == t) {
        if (!holds(e, x)) e.members.insert(e.members.begin(), x);
        return;
      }
      if (holds(e, x)) return;
    }
    entries.push_back({{x}, t});
  }
  Term type_of(Term x, Term message) const {
    for (const TypeEntry& e : entries) {
      if (holds(e, x)) return e.type;
    }
    return message;
  }
};

TEST_F(TypeTableTest, LongSequencesOfAdditionsAgreeWithAWalkOfTheWholeTable) {
  // Few types and terms, so that terms come to be held by many entries of
  // one type and by entries of several types, and the remembered places of
  // earlier additions are reused.
  std::vector<Term> types = {agent, text, s.cst("nat")};
  std::vector<Term> terms = {A, B, s.cst("c"), s.var("D")};
  for (int k = 0; k < 4; ++k) terms.push_back(s.var("V" + std::to_string(k)));
  // Terms and a type whose ids lie far apart, past several thousand others.
  for (int k = 0; k < 9000; ++k) s.cst("filler" + std::to_string(k));
  terms.push_back(s.var("Far"));
  const Term far_type = s.cst("far_type");
  types.push_back(far_type);
  const std::vector<std::vector<TypeEntry>> starts = {
      {},
      {{{A, B}, agent}, {{B}, text}, {{}, agent}, {{A, A}, text}},
  };
  for (const std::vector<TypeEntry>& start : starts) {
    TypeTable fast{message};
    fast.assign(start);
    ReferenceTable slow{start};
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int step = 0; step < 3000; ++step) {
      const Term t = types[next(static_cast<uint32_t>(types.size()))];
      // Late in the run, terms the table has never held come in.
      if (step % 500 == 499) terms.push_back(s.var("W" + std::to_string(step)));
      const Term x = terms[next(static_cast<uint32_t>(terms.size()))];
      if (next(8) == 0) {
        fast.add_parser(t, x);
        slow.add_parser(t, x);
      } else {
        fast.add(t, x);
        slow.add(t, x);
      }
      ASSERT_EQ(fast.type_of(x), slow.type_of(x, message)) << "step " << step;
    }
    EXPECT_EQ(fast.entries(), slow.entries);
    for (Term x : terms) EXPECT_EQ(fast.type_of(x), slow.type_of(x, message));
  }
}

TEST(Utilities, Queries) {
  TermStore s;
  Term a = s.cst("a"), b = s.cst("b"), N = s.var("N"), A = s.var("A");
  EXPECT_EQ(union_substitutions({{a, a}, {a, a}, {b, b}}, {{b, b}}), (Subst{{a, a}, {a, a}, {b, b}}));
  EXPECT_EQ(lookup_first({}, a), a);
  EXPECT_EQ(lookup_first({{a, b}, {a, N}}, a), b);
  Term pkA = s.unary(Kind::Pk, A);
  EXPECT_TRUE(is_subterm_of(s, s.crypt(s.cst("k"), s.pair({A, N})), N));
  // The search goes through crypt and pair but does not look below inv or nonce, nor count the
  // name of an abstraction.
  EXPECT_FALSE(is_subterm_of(s, s.inv(pkA), pkA));
  EXPECT_FALSE(is_subterm_of(s, s.unary(Kind::Nonce, N), N));
  Term f = s.cst("f");
  EXPECT_FALSE(is_subterm_of(s, s.abstraction(f, std::vector<Term>{A, s.var("B")}), f));
  EXPECT_THROW(get_the_name_role(s, {WFact{0, s.pair({s.cst("state_R")})}}), Failure);
  EXPECT_EQ(get_the_name_role(s, {WFact{0, s.pair({s.cst("state_R"), A})}}), s.cst("state_R"));
}

}  // namespace
}  // namespace velor
