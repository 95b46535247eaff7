// Names the translation gives atoms of its own making. Each stands for no name
// of the specification: a state symbol no role is expected to have, or an
// agent that owns no fresh value. A specification that does use one of them
// gets what the translation does with that name; nothing renames it.
#ifndef VELOR_CORE_SENTINEL_NAMES_H_
#define VELOR_CORE_SENTINEL_NAMES_H_

namespace velor {

// The state symbol the simulator's first step passes over. A deeper step
// passes over the rules of the role that just fired (so that a session moves
// on to another role); the first step has no such role, and this name, which
// no role is expected to have, lets it try every rule.
inline constexpr const char kFirstStepExcludedState[] = "tavio";

// A state name no role is expected to have, with two uses. In proof mode the
// simulator's deeper steps pass over the rules of this state symbol (so, in
// effect, over none) instead of the role that just fired. And the
// approximation declares it as a variable and gives it as the state of every
// state fact, so that all state facts fall into the one state it matches.
inline constexpr const char kOpenState[] = "brenvale";

// The agent that protects the terms of no role: the messages of the honest
// execution, the intruder's knowledge and the prior terms. It creates no
// fresh value, so where foreign abstractions are hidden every abstraction is.
inline constexpr const char kOutsideAgent[] = "Tavio";

// The agent that protects the replaced arguments of an initial state. There
// foreign abstractions are kept, so no abstraction is ever compared with it.
inline constexpr const char kInitialStateAgent[] = "mu";

}  // namespace velor

#endif  // VELOR_CORE_SENTINEL_NAMES_H_
