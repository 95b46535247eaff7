// A specification whose completion-tool text is huge for its size (as
// bench/gen_prior_output_blowup.py writes it): the fresh value of a role of
// `arity` agent parameters is abstracted over every combination of `agents`
// agents named by `name_length` characters, so the Prior and Transitions
// sections hold agents^arity instances of about arity * name_length bytes.
#ifndef VELOR_TESTS_SUPPORT_PRIOR_BLOWUP_H_
#define VELOR_TESTS_SUPPORT_PRIOR_BLOWUP_H_

#include <string>
#include <vector>

namespace velor::testing {

inline std::string prior_blowup(int arity, int agents, size_t name_length) {
  std::vector<std::string> names;
  for (int k = 0; k < agents; ++k) {
    std::string n = "a" + std::to_string(k) + "_";
    n += std::string(name_length > n.size() ? name_length - n.size() : 0, 'x');
    names.push_back(n);
  }
  std::string params, declared, sig, first;
  for (int k = 0; k < arity; ++k) {
    params += (k ? "," : "") + ("P" + std::to_string(k));
    declared += (k ? ", " : "") + ("P" + std::to_string(k));
    sig += "agent * ";
    first += (k ? "," : "") + names[static_cast<size_t>(k % agents)];
  }
  sig += "text * nat * nat";
  std::string s = "section signature:\nstate_A : " + sig + " -> fact\nstate_B : " + sig +
                  " -> fact\nsection types:\n" + declared + " : agent\nNa, dummy_nonce : text\n"
                  "SID, 0, 1, 2 : nat\nsec : protocol_id\n";
  for (size_t k = 0; k < names.size(); ++k) s += (k ? ", " : "") + names[k];
  s += " : agent\nsection inits:\ninitial_state init1 := state_A(" + first +
       ",dummy_nonce,0,1).state_B(" + first + ",dummy_nonce,0,1)";
  for (const std::string& n : names) s += ".iknows(" + n + ")";
  s += ".iknows(i)\nsection rules:\nstep step_0 (" + params + ",Na,SID) := state_A(" + params +
       ",dummy_nonce,0,SID).iknows(start) =[exists Na]=> state_A(" + params +
       ",Na,1,SID).iknows(Na).secret(Na,sec,P0)\nstep step_1 (" + params +
       ",Na,SID) := state_B(" + params + ",dummy_nonce,0,SID).iknows(Na) => state_B(" + params +
       ",Na,1,SID)\nsection properties:\nproperty secrecy_of_na (P0) := [] (secret(Na,sec,P0) "
       "=> false)\n";
  return s;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_PRIOR_BLOWUP_H_
