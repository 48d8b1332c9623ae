#pragma once

#include "model/instant.h"
#include "model/queryfailure.h"
#include "model/reading.h"

#include <optional>

// The outcome of one store query.
struct Batch
{
    ReadingMap readings;
    // The rest of the refresh would be asked in vain: the shop refused the query for good (403,
    // 404, 429) or sent no JSON. False for a 503, which ends the refresh only by its wait.
    bool endsRefresh = false;
    // A refusal (429, 503) that asked us to wait: send nothing before this instant.
    std::optional<Instant> notBefore = std::nullopt;
    // Why the query brought no readings; Kind::none when it was answered as expected.
    QueryFailure failure = {};

    friend bool operator==(const Batch &, const Batch &) = default;
};
