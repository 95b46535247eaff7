// Reports as velor-check fills them after a run, for the tests of the
// sequence charts and the HTML page: the public-key exchange of nonces with
// Lowe's attack on nb, its fixed version with both nonces proved, a file that
// does not run, and a refused file whose name, text and error are hostile
// to a page that forgets to escape.
#ifndef VELOR_TESTS_CHECK_REPORT_FIXTURE_H_
#define VELOR_TESTS_CHECK_REPORT_FIXTURE_H_

#include <string>
#include <vector>

#include "check/html_report.h"
#include "support/files.h"

namespace velor::check::testing {

inline std::string fixture_text(const std::string& name) {
  return velor::testing::read_file(std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/" + name);
}

// Lowe's attack on pk_three_sessions.if (steps at lines 20 to 23): a starts
// a session with i, i replays a's message to b as a, b's answer goes back
// to a, and a's last message gives i b's nonce.
inline std::vector<TraceEvent> lowe_trace() {
  const std::string f = "pk_three_sessions.if:";
  return {
      {false, "alice(a)", "i", "{Na(a,i), a}_ki", "step_0", f + "20"},
      {true, "i", "i", "Na(a,i), a", "decryption with inv(ki)", ""},
      {true, "i", "i", "{Na(a,i), a}_kb", "encryption with kb", ""},
      {false, "i(a)", "bob(b)", "{Na(a,i), a}_kb", "step_1", f + "21"},
      {false, "bob(b)", "alice(a)", "{Na(a,i), Nb(b,a)}_ka", "step_1", f + "21"},
      {false, "alice(a)", "i", "{Nb(b,a)}_ki", "step_2", f + "22"},
      {true, "i", "i", "Nb(b,a)", "decryption with inv(ki)", ""},
  };
}

inline ProtocolReport nspk_report() {
  ProtocolReport p;
  p.file = "tests/check/fixtures/pk_three_sessions.if";
  p.source_text = fixture_text("pk_three_sessions.if");
  p.secrets = {{"na", "proved"}, {"nb", "attack"}};
  p.attacks = {{"nb", lowe_trace()}};
  p.seconds = 0.043;
  return p;
}

inline std::vector<ProtocolReport> sample_reports() {
  ProtocolReport fixed;
  fixed.file = "tests/check/fixtures/pk_three_sessions_fixed.if";
  fixed.source_text = fixture_text("pk_three_sessions_fixed.if");
  fixed.secrets = {{"na", "proved"}, {"nb", "proved (vacuously)"}};
  fixed.seconds = 0.051;

  ProtocolReport stuck;
  stuck.file = "examples/no_start.if";
  stuck.source_text =
      "section rules:\n"
      "step step_0 (A,B,Na) := state_A(A,B,0).iknows(start) =[exists Na]=> state_A(A,B,1)\r\n";
  stuck.secrets = {{"na", "model does not run"},
                   {"nb", "not proved: the search stopped after 10000 configurations"}};
  stuck.seconds = 0.007;

  ProtocolReport refused;
  refused.file = "examples/refused/<b>bold</b> & \"quoted\".if";
  refused.source_text = "% <script>alert('source')</script>\nstep \x1b[31m & <i>x</i>\n";
  refused.error =
      "examples/refused/x.if:2:6: unexpected '<script>alert(\"error\")</script>'\n"
      "  step \\x1b[31m\n       ^";
  refused.seconds = 0.001;

  return {nspk_report(), fixed, stuck, refused};
}

}  // namespace velor::check::testing

#endif  // VELOR_TESTS_CHECK_REPORT_FIXTURE_H_
