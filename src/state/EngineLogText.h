#pragma once

// The engine's build lines as the user reads them in the activity log: its steps and reports, which
// it writes in English, in the interface's language. A line of no known form is shown as it came.
//
// And a run of lines of one counting step ("Wiring the stems into the project folder: 3 of 21") is
// one line that moves on, the latest kept.

#include "protocol/EngineLogEntry.h"

#include <QList>
#include <QString>

namespace cvl::state {

// The line in the interface's language.
[[nodiscard]] QString engineLogLineForUser(const QString& message);

// `entries` with each run of one counting step's lines cut to its last line.
[[nodiscard]] QList<EngineLogEntry> withCountingStepsCollapsed(const QList<EngineLogEntry>& entries);

} // namespace cvl::state
