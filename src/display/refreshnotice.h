#pragma once

#include "tracker/refreshstatus.h"

#include <QString>

#include <optional>

// The notice that a refresh which fell short leaves in the window and on standard error (pure).
namespace RefreshNotice {

extern const QString noData;
extern const QString partial;

// The notice of an outcome: none for a complete refresh.
std::optional<QString> of(RefreshStatus::Outcome outcome);

} // namespace RefreshNotice
