// The two bounds of the session simulation. A protocol whose honest sessions
// keep firing rules (for instance rules that fire in a cycle with growing
// messages) would otherwise never end the simulation; reaching a bound ends
// the run with Sim.SimulationLimit.
#ifndef VELOR_SIMULATOR_SIM_LIMITS_H_
#define VELOR_SIMULATOR_SIM_LIMITS_H_

namespace velor {

// Most une_session calls nested on one path of the simulation.
inline constexpr long kMaxNestedSessions = 10'000;

// Most une_session calls in one simulation.
inline constexpr long kMaxSessionCalls = 1'000'000;

}  // namespace velor

#endif  // VELOR_SIMULATOR_SIM_LIMITS_H_
