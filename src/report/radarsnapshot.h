#pragma once

#include "report/onceoutput.h"

class Radar;

// What a tracker holds after a refresh, as the snapshot that --once, --watch and a push print
// from: every store in display order, nothing narrowed yet.
namespace RadarSnapshot {

OnceOutput::Snapshot of(const Radar &radar);

} // namespace RadarSnapshot
