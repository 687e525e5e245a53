/*
 * Counts the files and bytes a carry has done and passes them to the reporter's progress callback,
 * dropping calls between which too little has changed. copied and fileDone move the counters and
 * end in tell, which alone decides whether to report. Bytes counted by copied are provisional
 * until fileDone settles the file.
 */
#include "helper/generation/CarryProgress.h"

#include <QJsonObject>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

constexpr int progressSteps = 50;
constexpr qint64 progressBytes = 256ll << 20;

} // namespace

CarryProgress::CarryProgress(const BuildReporter& reporter, int files, qint64 bytes)
    : reporter_(reporter)
    , total_(files)
    , bytesTotal_(bytes)
    , byteStep_(std::max(bytes / progressSteps, progressBytes))
{
}

void CarryProgress::copied(qint64 bytes)
{
    bytesDone_ += bytes;
    tell(false);
}

void CarryProgress::fileDone(qint64 size)
{
    // Counted from the file's start, so 30 bytes already added by copied and a size of 100 make
    // 100, not 130.
    bytesDone_ = fileStart_ + size;
    fileStart_ = bytesDone_;
    ++done_;
    tell(done_ == total_);
}

void CarryProgress::tell(bool force)
{
    // Whole-number division: of 200 files, 3 done give step 0 and 4 give step 1. With no files the
    // last step stands in for a division by zero.
    const int step = total_ > 0 ? done_ * progressSteps / total_ : progressSteps;
    if (!reporter_.progress || (!force && step == lastStep_ && bytesDone_ - lastBytes_ < byteStep_)) {
        return;
    }
    lastStep_ = step;
    lastBytes_ = bytesDone_;
    reporter_.progress(u"Wiring the stems into the project folder: %1 of %2"_s.arg(done_).arg(total_),
        { { u"stage"_s, QString::fromUtf16(buildStage::collecting) }, { u"stems_carried"_s, done_ },
            { u"stems_total"_s, total_ }, { u"bytes_carried"_s, bytesDone_ }, { u"bytes_total"_s, bytesTotal_ } });
}

} // namespace cvl::helper
