// A carry's progress, in words the app's progress card reads as the building stage: told about
// fifty times over a collection, at each file's end when a step is passed, and at least every
// 256 MB copied, so a long copy shows it moves.
#pragma once

#include "helper/generation/ProjectBuilder.h"

namespace cvl::helper {

class CarryProgress {
public:
    CarryProgress(const BuildReporter& reporter, int files, qint64 bytes);

    // Tells where the carry starts.
    void start() { tell(true); }
    // `bytes` more of the present file are in (none: it is still being worked on).
    void copied(qint64 bytes);
    // The present file is in whole: its `size` counts, whatever its copies counted.
    void fileDone(qint64 size);

private:
    void tell(bool force);

    const BuildReporter& reporter_;
    int total_;
    qint64 bytesTotal_;
    qint64 byteStep_;
    int done_ = 0;
    qint64 bytesDone_ = 0;
    qint64 fileStart_ = 0;
    int lastStep_ = -1;
    qint64 lastBytes_ = 0;
};

} // namespace cvl::helper
