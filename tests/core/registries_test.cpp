// The run context's ordered registries and term indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/run_context.h"

namespace velor {
namespace {

// Front insertions of many items, with repetitions, against the plain
// definition: an item goes in front unless it is a member.
template <class T, class Hash>
void check_front_insertions(FrontSet<T, Hash>& set, const std::vector<T>& inserted) {
  std::vector<T> expected;
  for (const T& x : inserted) {
    const bool member = std::find(expected.begin(), expected.end(), x) != expected.end();
    // A failed ASSERT returns from this helper only, so the calling test goes on to its remaining
    // checks.
    ASSERT_EQ(set.push_front_unique(x), !member);
    if (!member) expected.insert(expected.begin(), x);
  }
  EXPECT_EQ(set.items(), expected);
  EXPECT_EQ(std::vector<T>(set.begin(), set.end()), expected);
  EXPECT_EQ(set.size(), expected.size());
  for (const T& x : inserted) EXPECT_TRUE(set.contains(x));
}

TEST(FrontSetTest, TermsAndDeclarationsGoInFrontOnce) {
  TermStore s;
  std::vector<Term> terms;
  std::vector<std::pair<std::string, int>> declarations;
  for (int i = 0; i < 3000; ++i) {
    // Every third item repeats an earlier one.
    const int k = i % 3 == 2 ? i / 7 : i;
    // At i = 8, k is 1, which step 1 already inserted, so push_front_unique must refuse it and
    // leave the order unchanged.
    terms.push_back(s.cst("c" + std::to_string(k)));
    // 1000 and 3 share no factor, so two values of k below 3000 give the same pair only when they
    // are equal: k = 1 gives f1 with 1, k = 2001 gives f1 with 0. Declarations therefore repeat
    // exactly where terms do.
    declarations.push_back({"f" + std::to_string(k % 1000), k % 3});
  }
  FrontSet<Term, TermHash> term_set;
  check_front_insertions(term_set, terms);
  EXPECT_FALSE(term_set.contains(s.cst("other")));
  FrontSet<std::pair<std::string, int>, SignatureHash> declaration_set;
  check_front_insertions(declaration_set, declarations);
  // Only k = 1001 would give f1 with 2, but i = 1001 leaves remainder 2 and so takes k = 143, and
  // i / 7 never exceeds 428.
  EXPECT_FALSE(declaration_set.contains({"f1", 2}));
}

TEST(TermIndexTest, FirstValueOfEachKeyWins) {
  TermStore s;
  TermIndex hashed;
  DenseTermIndex dense;
  for (int i = 0; i < 5000; ++i) {
    // The second half of the loop meets each key again: k0 comes with v0 at i = 0 and with v2500
    // at i = 2500, and both indexes must keep v0.
    Term key = s.cst("k" + std::to_string(i % 2500));
    Term value = s.cst("v" + std::to_string(i));
    hashed.emplace(key, value);
    dense.emplace(key, value);
  }
  for (int i = 0; i < 2500; ++i) {
    Term key = s.cst("k" + std::to_string(i));
    EXPECT_EQ(hashed.find(key), s.cst("v" + std::to_string(i)));
    EXPECT_EQ(dense.find(key), s.cst("v" + std::to_string(i)));
  }
  EXPECT_EQ(hashed.size(), 2500u);
  EXPECT_EQ(dense.size(), 2500u);
  Term absent = s.cst("absent");
  EXPECT_FALSE(hashed.find(absent).valid());
  EXPECT_FALSE(dense.find(absent).valid());
}

}  // namespace
}  // namespace velor
