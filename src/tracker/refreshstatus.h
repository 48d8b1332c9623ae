#pragma once

#include "model/instant.h"
#include "model/queryfailure.h"

#include <QObject>

#include <optional>

// The progress and outcome of a tracker's running or last refresh, as one value. The notice a
// refresh leaves is no field of its own: it follows from `outcome` (display/refreshnotice).
struct RefreshStatus
{
    Q_GADGET
public:
    // How much the last refresh brought: every cell, some, or none.
    enum class Outcome { complete, partial, noData };
    Q_ENUM(Outcome)

    bool busy = false; // a refresh runs, from its start until its save is done
    Outcome outcome = Outcome::complete;
    // Why the last refresh fell short: its failed queries by cause, those it never made and the
    // cells it brought no reading for. Empty while a refresh runs and after a complete one.
    RefreshFailures failures = {};
    qint64 completed = 0; // batches taken in by the running or last refresh
    // The queries the running or last refresh makes in all: one per location, less those that a
    // frugal refresh skips (Radar::setFrugal()); none before the first refresh.
    qint64 planned = 0;
    std::optional<Instant> lastAttempt = {}; // the start of the last refresh, none before one

    friend bool operator==(const RefreshStatus &, const RefreshStatus &) = default;
};
