// placeholder until the subsystem lands
namespace velor {}
