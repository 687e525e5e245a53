#pragma once

// A guide's samples handed over as they are read: one thread reads, mixes down and resamples the
// guide while another decodes what has been read so far, so that a first analysis costs about the
// longer of the two rather than their sum. What the listener takes is the same samples in the same
// order as a guide read whole, so the guide is heard the same either way.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace cvl::helper {

class GuideSampleFeed {
public:
    GuideSampleFeed() = default;
    // A guide already read whole, handed over at once.
    explicit GuideSampleFeed(std::vector<int16_t> samples);
    GuideSampleFeed(const GuideSampleFeed&) = delete;
    GuideSampleFeed& operator=(const GuideSampleFeed&) = delete;

    // The reader's side. `expect`: about how many samples the guide gives, so that the listener's
    // samples are kept in one buffer made once rather than grown and copied as they come.
    void expect(size_t count);
    void append(const int16_t* samples, size_t count);
    // No more samples will come; `failed`: the guide could not be read to its end.
    void finish(bool failed);

    // The listener's side: what was read since it last took, appended to `into`, waiting until there
    // is some or the guide is read. False once the guide is read and nothing is left to take. `into`
    // is moved to a larger buffer only when what came does not fit in the room it has (the guide gave
    // more than it said, or said nothing); the buffer it leaves is then handed to `outgrown` (empty on
    // the way in) rather than freed, so that another thread still reading what `into` held reads live
    // memory.
    bool take(std::vector<int16_t>& into, std::vector<int16_t>& outgrown);
    // The guide is read and everything read was taken: no sample will come any more.
    bool drained() const;
    bool failed() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<int16_t> m_waiting;
    size_t m_expected = 0;
    bool m_finished = false;
    bool m_failed = false;
};

} // namespace cvl::helper
