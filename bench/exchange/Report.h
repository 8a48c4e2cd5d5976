// Printing the side-by-side table, its latencies (quiet, loaded and against
// the floor), the time-out runs, each figure beside its target, and the
// check that the peak RSS figures are the programs' own.
#pragma once

#include "bench/exchange/Table.h"

namespace exchange {

void PrintRuns(const Table& table);
// `title` says how the rows were run ("quiet", "under load").
void PrintLatencies(const Table& table, const char* title);
// block -> reader of vardex on a pipe and a terminal beside the relay's, the
// floor, quiet and loaded: what vardex adds to each, and how much of the
// terminal's extra time the floor has too.
void PrintFloors(const Table& quiet, const Table& loaded);
void PrintIdle(const Table& table);
// `loaded`: the exchange rows again, under load.
void PrintTargets(const Table& table, const Table& loaded);
// The targets of the exchange rows' latencies alone.
void PrintLatencyTargets(const Table& quiet, const Table& loaded);
// `directPeakKib`: `true` spawned without the launcher, for contrast.
void PrintRssCheck(const Table& table, std::optional<double> directPeakKib);

}  // namespace exchange
