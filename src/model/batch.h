#pragma once

#include "model/reading.h"

// The outcome of one store query.
struct Batch
{
    ReadingMap readings;
    bool serviceUnavailable = false; // the shop answered but refused the query or sent no JSON

    friend bool operator==(const Batch &, const Batch &) = default;
};
