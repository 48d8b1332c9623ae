#pragma once

#include "alerts/announcer.h"

// One announcement of the list of news, as every sink gets it.
struct Alert
{
    // The whole list (at least one cell, in matrix order) and the tracker whose refresh last
    // added to it. Valid for the call only.
    const NewlyAvailable &news;
    // Whether the alert may ask for attention with a sound: "Mit Ton" is on and the list gained
    // a cell. A list that merely lost cells, or whose wording changed, is announced quietly.
    bool sound;
};

// Where the alerts of the watch list go: a desktop notification, a line of --watch, a message
// to a phone. Each sink is told every change of the list, in the order of the refreshes; a
// later announcement stands for the whole list and replaces what the sink said before.
class AlertSink
{
public:
    virtual ~AlertSink() = default;

    // The list changed and holds at least one cell.
    virtual void announce(const Alert &alert) = 0;
    // The list became empty (the user looked, or its cells are no longer available): a sink
    // that can take back what it said does so. Does nothing unless a sink overrides it.
    virtual void withdraw() {}

protected:
    AlertSink() = default;
    AlertSink(const AlertSink &) = delete;
    AlertSink &operator=(const AlertSink &) = delete;
};
