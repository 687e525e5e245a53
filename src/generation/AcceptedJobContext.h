#pragma once

// The job the generation flow is following: the engine's job identifier, the job epoch the flow gave
// it when it was accepted, and the engine epoch (helper launch) that accepted it. An event, a status
// answer or a cancel answer acts only while all three still match.

#include <QString>

#include <QtGlobal>

struct AcceptedJobContext {
    QString jobID;
    qint64 jobEpoch = 0;
    qint64 engineEpoch = 0;

    bool operator==(const AcceptedJobContext&) const = default;
};
