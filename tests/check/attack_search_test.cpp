// The concrete attack search on small specifications: the attacks it must
// find, the shape of their traces, and the runs its replay refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/attack_search.h"
#include "check/attack_trace.h"
#include "check/ground_rewriter.h"
#include "check/reader.h"
#include "check/translated_model.h"

namespace velor::check {
namespace {

std::string fixture(const std::string& name) {
  return std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/leaking/" + name;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(AttackSearch, FindsLowesAttackOnTheResponderNonce) {
  const TranslatedModel m = translate_model(fixture("nspk_with_intruder_session.if"));
  ASSERT_TRUE(m.translated) << m.failure;
  const std::vector<AttackResult> r = search_attacks(m.file, m.rules, m.names, SearchBounds{});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].found) << r[0].bound_hit;
  // a starts a session with i; i replays a's message to b as a; b's answer
  // goes back to a, whose last message gives i b's nonce.
  std::string trace = joined(format_trace(r[0]));
  for (size_t at; (at = trace.find(fixture(""))) != std::string::npos;) trace.erase(at, fixture("").size());
  EXPECT_EQ(trace,
            "1. alice(a,i) -> i : {Na(a,i), a}_pk(ki)    step_0, nspk_with_intruder_session.if:17:6\n"
            "     i knows Na(a,i), a from inv(pk(ki)), {Na(a,i), a}_pk(ki)    decryption\n"
            "2. i(a) -> bob(b,a) : {Na(a,i), a}_pk(kb)    step_1, nspk_with_intruder_session.if:18:6\n"
            "3. bob(b,a) -> i : {Na(a,i), Nb(b,a)}_pk(ka)    step_1, nspk_with_intruder_session.if:18:6\n"
            "4. i -> alice(a,i) : {Na(a,i), Nb(b,a)}_pk(ka)    step_2, nspk_with_intruder_session.if:19:6\n"
            "5. alice(a,i) -> i : {Nb(b,a)}_pk(ki)    step_2, nspk_with_intruder_session.if:19:6\n"
            "     i knows Nb(b,a) from inv(pk(ki)), {Nb(b,a)}_pk(ki)    decryption\n"
            "     i knows Nb(b,a)    the secret\n");
  EXPECT_EQ(r[0].instance, "Nb(b,a)");
}

// Each leaking specification translates, and the search finds a run that
// reveals its secret, with the step that leaks it among the trace's lines.
TEST(AttackSearch, FindsAnAttackOnEveryLeakingSpecification) {
  const struct {
    const char* file;
    const char* instance;  // the secret revealed, as printed
    const char* line;      // a line the trace must hold
  } cases[] = {
      {"same_subterm_twice.if", "Na(a,b)", "1. alice(a) -> i : (a, Na(a,b)), a, Na(a,b)    step_0"},
      {"forwarded_ticket.if", "Kab(s,a,b)", "3. i(a) -> bob(b) : {|Kab(s,a,b), a|}_kbs    step_3"},
      {"long_term_key_known.if", "Kab(s,a,b)", "i knows Kab(s,a,b), a from kbs, {|Kab(s,a,b), a|}_kbs    decryption"},
      {"hash_of_known_values.if", "h(Na(a,i), Nb(b,a))", "2. bob(b) -> i : b, Nb(b,a)    step_1"},
      {"reflection.if", "Na(a,b)", "i(b) -> alice(a) : {|Na(a,b)|}_kab    step_2"},
      {"key_published_after_use.if", "Na(a,b)", "alice(a) -> i : kab    step_2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TranslatedModel m = translate_model(fixture(c.file));
    ASSERT_TRUE(m.translated) << m.failure;
    const std::vector<AttackResult> r = search_attacks(m.file, m.rules, m.names, SearchBounds{});
    ASSERT_EQ(r.size(), m.file.properties.size());
    ASSERT_FALSE(r.empty());
    ASSERT_TRUE(r[0].found) << r[0].bound_hit << (r[0].warnings.empty() ? "" : r[0].warnings[0]);
    const std::string trace = joined(format_trace(r[0]));
    EXPECT_EQ(r[0].instance, c.instance) << trace;
    EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
  }
}

}  // namespace
}  // namespace velor::check
