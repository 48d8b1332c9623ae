#pragma once

#include "model/instant.h"
#include "model/queryfailure.h"
#include "model/reading.h"

#include <optional>

// The outcome of one store query.
struct Batch
{
    ReadingMap readings;
    bool serviceUnavailable = false; // the shop answered but refused the query or sent no JSON
    // A refusal (429, 503) that asked us to wait: send nothing before this instant.
    std::optional<Instant> notBefore = std::nullopt;
    // Why the query brought no readings; Kind::none when it was answered as expected.
    QueryFailure failure = {};

    friend bool operator==(const Batch &, const Batch &) = default;
};
