// Members decoded ahead of the extraction on a second thread, so that the decoding of
// a job overlaps its file work. The thread decodes the members of a list in order, as
// the extraction would (from its own handle on the archive, with its own buffers and
// heap), and keeps their flushes in a ring of fixed size; the extraction writes and
// reports them on its own thread, in order, so that files, hooks and statuses are
// those of a decoding in place. Where writing a flush fails or its report is refused,
// the rest of the member decodes differently (its input ends there): the member is
// decoded again in place from that flush on, and the thread stops. So is a member whose
// decoding on the thread was refused memory, which the extraction's heap may have.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "drelvan/archive.h"
#include "engine/engine_state.h"
#include "support/background_thread.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {

class DecodeAhead {
public:
    // Starts on the members of list that ExtractEntry decodes, when the engine asks for
    // it (DecodesAhead), the process heap has no test limit set, the host no memory limit,
    // and a second handle on the archive (with descriptors to spare), the ring and the
    // thread can be had; otherwise nothing runs and every Start is false.
    DecodeAhead(const Engine& engine, const EntryList& list);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;
    ~DecodeAhead();

    // Stands in for seeking and reading the local header of member `ordinal` of the list
    // (0 for its head): true, with the archive at the member's data, when the thread
    // read that header without fault and holds the member's decoding. False, with
    // nothing done, otherwise: the caller reads the header and decodes the member
    // itself then.
    bool Start(Engine& engine, uint32_t ordinal);
    // After a Start that was true, does what DecodeMember would: engine's output file
    // is open, and CurrentHeader and the member's counters are set.
    void Deliver(Engine& engine);

    bool Running() const { return running_; }

private:
    struct Member;
    struct Record;
    class RecordingSink;

    void Run();
    void DecodeOne(Engine& shadow, const Member& member);
    // Room for a record with payload bytes after it, waiting while the ring is full;
    // null once stopping.
    Record* Reserve(uint32_t payload);
    void Publish();
    // The next record, waiting for one; null when the thread has ended and none is left.
    const Record* Next();
    void Consumed(const Record* record);
    void Stop();
    bool Abandoned(uint32_t ordinal) const;

    bool running_ = false;
    std::unique_ptr<Member[]> members_;
    uint32_t memberCount_ = 0;
    FileHandle archive_;  // the thread's own handle on the archive
    Heap heap_;           // the thread's decoders' tables and buffers
    std::unique_ptr<uint8_t[]> ring_;

    std::mutex mutex_;
    std::condition_variable dataReady_;
    std::condition_variable spaceFree_;
    uint64_t head_ = 0;     // bytes published; written by the thread
    uint64_t tail_ = 0;     // bytes consumed; written by the extraction
    uint64_t pending_ = 0;  // bytes of the record reserved last (the thread's)
    bool stop_ = false;
    bool finished_ = false;
    bool consumerWaiting_ = false;
    bool producerWaiting_ = false;
    uint32_t started_ = 0;  // the member of the last Start that was true
    std::atomic<uint32_t> wanted_{0};  // the member the extraction is at: earlier ones are dropped

    BackgroundThread thread_;  // last: joined before anything above goes away
};

}  // namespace drelvan
