// The state of one run that every stage shares: the term store, the
// options, the type table, the registries whose order the output follows,
// the counters and tables of each stage, grouped by the stage that owns
// them, and the run's poll, observer and diagnostic streams. What a stage
// makes for the next is passed as a value instead. One context per specification; the stages receive it by
// reference and nothing lives in process-wide globals.
#ifndef VELOR_CORE_RUN_CONTEXT_H_
#define VELOR_CORE_RUN_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/registries.h"
#include "core/term.h"
#include "core/type_table.h"

namespace velor {

// Settings the command-line options control.
struct Options {
  // --2AgentsOnly. Default: false.
  bool two_agents_only = false;
  // --CoarserAbstractions. Default: false.
  bool coarser_abstractions = false;
};

// The operator declarations of the output, front to back, with what the
// translation's stages know to be in them already: the declarations of the
// fixed operator symbols they make at every node (one bit each, see
// translator/fixed_symbols.h) and of constants (by term id). Declarations
// are never removed, so what is known stays true; a new signature starts
// knowing nothing.
struct OperatorSignature : FrontSet<std::pair<std::string, int>, SignatureHash> {
  uint32_t fixed_declared = 0;
  std::vector<bool> constants_declared;
};

// The translation's registries: what term normalisation and protection
// record over the whole run, in the order the output declares it (front to
// back), and the flags and counters that name what the stages generate.
// What one stage makes for the next (session rules, the initial matches,
// the contains facts, the intruder's initial knowledge) is no registry: the
// stages return it.
struct TranslationRegistries {
  FrontSet<Term, TermHash> used_variables;
  FrontSet<Term, TermHash> used_constants;
  OperatorSignature operator_signature;
  FrontSet<Term, TermHash> initial_terms;
  bool crypt_used = false;
  bool scrypt_used = false;
  bool exp_used = false;
  bool apply_used = false;
  long abstraction_counter = 0;
  long compound_type_counter = 0;
};

// The approximation function's counter and names.
struct ApproximationState {
  long fresh_variable_counter = 0;
  FrontSet<std::string> variable_names;  // starts as alpha, x, y
  std::vector<Term> pending_rules;
};

// What the session simulator has said on standard error.
struct SimulatorDiagnostics {
  // Bytes of the unbound-variable diagnostics written so far.
  size_t diagnostic_bytes = 0;
};

// The initial automaton's tables, defined and owned by the automata stage
// (automata/automaton_tables.h); the context only holds them for the run.
struct AutomatonTables;
struct AutomatonTablesDelete {
  void (*destroy)(AutomatonTables*) = nullptr;
  void operator()(AutomatonTables* p) const {
    if (destroy) destroy(p);
  }
};

struct RunContext {
  // Diagnostics on std::cout and std::cerr.
  RunContext();
  // Diagnostics on the streams `make_stream` makes, when first written.
  struct StreamsOnFirstUse {};
  explicit RunContext(StreamsOnFirstUse);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  TermStore terms;
  Options options;

  // Types of atoms and generated terms, shared by every stage.
  TypeTable type_table;

  TranslationRegistries translation;
  ApproximationState approximation;
  SimulatorDiagnostics simulator;
  // Created by the automata stage on first use (automaton_tables(ctx)).
  std::unique_ptr<AutomatonTables, AutomatonTablesDelete> automaton;

  // Where diagnostics go: the parser's and the initial automaton's texts to
  // `out`, the simulator's unbound-variable text to `err`; the standard
  // streams for a context made by default. A stream left null is asked of
  // `make_stream` (false: out, true: err) when something is first written to
  // it: velor makes its streams only then, since a stream's set-up costs a
  // short run a tenth of its time.
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::function<std::ostream&(bool err)> make_stream;
  std::ostream& out_stream() {
    if (!out) out = &make_stream(false);
    return *out;
  }
  std::ostream& err_stream() {
    if (!err) err = &make_stream(true);
    return *err;
  }
  // Flushes `out` when it has been made.
  void flush_out() {
    if (out) out->flush();
  }

  // Called by the long stages between pieces of their work (the session
  // simulation before every step, the prior terms after every round of
  // agents); it may throw a Failure, which ends the run. A program that runs
  // the translation in process under bounds of its own sets it (velor-check:
  // its clock and memory bound); velor sets none.
  std::function<void()> poll;
  void poll_bounds() {
    if (poll) poll();
  }

  // Optional observer of an explaining run: the parser and the pipeline fill
  // its tables when it is set, and change nothing else. Default: none.
  RunObserver* observer = nullptr;

  // Frequently used atoms.
  Term message;  // Const "message"
};

inline RunContext::RunContext(StreamsOnFirstUse) : type_table(terms.cst("message")) {
  message = terms.cst("message");
  approximation.variable_names.push_front_unique("y");
  approximation.variable_names.push_front_unique("x");
  approximation.variable_names.push_front_unique("alpha");
}

}  // namespace velor

#endif  // VELOR_CORE_RUN_CONTEXT_H_
