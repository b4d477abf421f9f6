// Members decoded ahead of the extraction on other threads, so that the decoding of a
// job overlaps its file work. Each lane (a thread with its own handle on the archive,
// buffers, heap and a ring of fixed size) decodes its share of a list's members, in
// order, as the extraction would, and keeps their flushes in its ring; the extraction
// writes and reports them on its own thread, member after member, so that files, hooks
// and statuses are those of a decoding in place. Where writing a flush fails or its
// report is refused, the rest of the member decodes differently (its input ends
// there): the member is decoded again in place from that flush on, and the lanes stop.
// So is a member whose decoding in a lane was refused memory, which the extraction's
// heap may have.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "drelvan/archive.h"
#include "engine/engine_state.h"

namespace drelvan {

class DecodeAhead {
public:
    // Starts on the members of list that ExtractEntry decodes, when the engine asks for
    // it (DecodesAhead), the process heap has no test limit set, the host no memory limit,
    // and a second handle on the archive (with descriptors to spare), a ring and a
    // thread can be had, and the program may run on two processors or more; otherwise
    // nothing runs and every Start is false. The members take turns among up to two
    // lanes, one where the program may use only two processors.
    DecodeAhead(const Engine& engine, const EntryList& list);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;
    ~DecodeAhead();

    // Stands in for seeking and reading the local header of member `ordinal` of the list
    // (0 for its head): true, with the archive at the member's data, when a lane read
    // that header without fault and holds the member's decoding. False, with nothing
    // done, otherwise: the caller reads the header and decodes the member itself then.
    bool Start(Engine& engine, uint32_t ordinal);
    // After a Start that was true, does what DecodeMember would: engine's output file
    // is open, and CurrentHeader and the member's counters are set.
    void Deliver(Engine& engine);

    bool Running() const { return running_; }

private:
    struct Member;
    struct Record;
    class RecordingSink;
    class Lane;
    static constexpr uint32_t kMostLanes = 2;

    void Stop();

    bool running_ = false;
    std::unique_ptr<Lane> lanes_[kMostLanes];
    uint32_t laneCount_ = 0;
    std::unique_ptr<uint8_t[]> laneOf_;  // per member of the list: its lane + 1, or 0
    uint32_t listCount_ = 0;
    Lane* startedLane_ = nullptr;  // the lane and member of the last Start that was true
    uint32_t started_ = 0;
    std::atomic<uint32_t> wanted_{0};  // the member the extraction is at: earlier ones are dropped
};

}  // namespace drelvan
