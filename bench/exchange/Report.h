// Printing the side-by-side table, its latencies, the time-out runs, each
// figure beside its target, and the check that the peak RSS figures are the
// programs' own.
#pragma once

#include "bench/exchange/Table.h"

namespace exchange {

void PrintRuns(const Table& table);
void PrintLatencies(const Table& table);
void PrintIdle(const Table& table);
void PrintTargets(const Table& table);
// `directPeakKib`: `true` spawned without the launcher, for contrast.
void PrintRssCheck(const Table& table, std::optional<double> directPeakKib);

}  // namespace exchange
