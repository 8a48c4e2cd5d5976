// The end of the simulator's trace, once serving is over: the place where
// what the trace could not write is reported, once.
#pragma once

namespace zorvel {

inline void FinishTrace() {}

}  // namespace zorvel
