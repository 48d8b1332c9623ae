#pragma once

#include "model/instant.h"

// The sales start of Catalogue::standard(), which gates every query.
namespace Launch {
// 2026-10-23T00:00:00+02:00.
Instant date();
// True at and after the launch instant.
bool isLive(Instant at);
} // namespace Launch
