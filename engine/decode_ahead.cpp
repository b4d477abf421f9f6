#include "engine/decode_ahead.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "codec/crc32.h"
#include "engine/archive_reader.h"
#include "engine/member_io.h"
#include "engine/method_table.h"
#include "support/background_thread.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

// Bytes of a lane's ring: some thirty flushes of the 8 KB window.
constexpr uint32_t kRingSize = 256 * 1024;
constexpr uint32_t kRecordAlign = 64;
// A side that has to wait sleeps until the other has done this much, so that each
// handover carries many records rather than one.
constexpr uint64_t kWakeFree = kRingSize / 2;   // room the thread waits for once the ring is full
constexpr uint64_t kWakeHeld = kRingSize / 4;   // bytes the extraction waits for once it is empty
constexpr std::chrono::microseconds kLongestWait{200};
// Descriptors the extraction may hold at once beside the archive: the output file, the
// temporary file of an overwrite and a directory being listed.
constexpr int kDescriptorsKept = 3;

constexpr uint32_t RoundedUp(uint32_t n) { return (n + kRecordAlign - 1) / kRecordAlign * kRecordAlign; }

// The members ExtractEntry decodes (the others it settles without decoding).
bool Decoded(const EntryNode& node) {
    const CentralHeader& h = node.Header;
    return node.Selected && !node.DirectoryEntry && (h.VersionNeeded & 0xFF) <= 20 && DecoderFor(h.Method) != nullptr &&
           (h.Flags & 0x0001) == 0;
}

}  // namespace

// A member a lane decodes: its header as the list had it when the lanes began.
struct DecodeAhead::Member {
    uint32_t Ordinal = 0;
    CentralHeader Header;
};

// One entry of the ring: the start of a member's decoding, one flush (its bytes
// follow), the end of the decoding with the member's state, or the end of the ring
// (the next entry is at its start).
struct DecodeAhead::Record {
    enum : uint32_t { Begin, Flush, End, Wrap };
    uint32_t Kind = Begin;
    uint32_t Ordinal = 0;
    uint32_t Size = 0;       // Flush: the bytes that follow
    uint16_t Status = 0;     // End: StatusCode
    bool InputExhausted = false;
    bool Redo = false;       // End: the decoding is to be done again in place
    int64_t Position = 0;    // Begin: the offset of the member's data
    int64_t BytesOut = 0;    // End: the engine's member counters
    int64_t BytesLeft = 0;
    uint32_t Crc = 0;
    uint32_t InIndex = 0;
    uint32_t InCount = 0;

    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + RoundedUp(sizeof(Record)); }
    const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this) + RoundedUp(sizeof(Record)); }
    uint32_t Bytes() const { return RoundedUp(sizeof(Record)) + RoundedUp(Kind == Flush ? Size : 0); }
};

// A thread that decodes its share of the members into a ring of its own.
class DecodeAhead::Lane {
public:
    explicit Lane(const std::atomic<uint32_t>& wanted) : wanted_(wanted) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() { Stop(); }

    // Room for count members and the ring, and the lane's own handle on the archive.
    bool Prepare(const Engine& e, uint32_t count) {
        members_.reset(new (std::nothrow) Member[count]);
        capacity_ = members_ ? count : 0;
        ring_.reset(new (std::nothrow) uint8_t[kRingSize]);
        if (!members_ || !ring_) return false;
        if (OpenForRead(archive_, e.ArchiveNameText.View()) != 0) return false;
        return SameRegularFile(archive_, e.ArchiveFile);
    }
    void Add(const Member& member) {
        if (memberCount_ < capacity_) members_[memberCount_++] = member;
    }
    const FileHandle& Archive() const { return archive_; }
    bool Launch() { return thread_.Start([this] { Run(); }); }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        spaceFree_.notify_one();
        dataReady_.notify_one();
        thread_.Join();
    }

    // The next record, waiting for one; null when the thread has ended and none is left.
    const Record* Next() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (tail_ != head_) {
                const uint64_t at = tail_ % kRingSize;
                const auto* r = reinterpret_cast<const Record*>(ring_.get() + at);
                if (r->Kind != Record::Wrap) return r;
                tail_ += kRingSize - at;
                continue;
            }
            if (finished_ || stop_) return nullptr;
            // Woken once a good part of the ring is filled or the thread has ended, and
            // after a short while in any case, so that the first records of a batch and
            // a slow member's are not held back.
            consumerWaiting_ = true;
            dataReady_.wait_for(lock, kLongestWait);
            consumerWaiting_ = false;
        }
    }

    void Consumed(const Record* record) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            tail_ += record->Bytes();
            wake = producerWaiting_ && kRingSize - (head_ - tail_) >= kWakeFree;
        }
        if (wake) spaceFree_.notify_one();
    }

    bool Abandoned(uint32_t ordinal) const { return ordinal < wanted_.load(std::memory_order_relaxed); }

    // Room for a record with payload bytes after it, waiting while the ring is full;
    // null once stopping.
    Record* Reserve(uint32_t payload) {
        const uint32_t need = RoundedUp(sizeof(Record)) + RoundedUp(payload);
        const uint64_t at = head_ % kRingSize;
        const uint64_t rest = kRingSize - at;
        const bool wrap = rest < need;
        const uint64_t total = wrap ? rest + need : need;
        if (total > kRingSize) return nullptr;
        std::unique_lock lock(mutex_);
        // total is well below kWakeFree, so the room woken for is enough.
        while (!stop_ && kRingSize - (head_ - tail_) < total) {
            producerWaiting_ = true;
            spaceFree_.wait(lock);
            producerWaiting_ = false;
        }
        if (stop_) return nullptr;
        lock.unlock();
        pending_ = total;
        if (wrap) {
            auto* marker = new (ring_.get() + at) Record;
            marker->Kind = Record::Wrap;
            return new (ring_.get()) Record;
        }
        return new (ring_.get() + at) Record;
    }

    void Publish() {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            head_ += pending_;
            wake = consumerWaiting_ && head_ - tail_ >= kWakeHeld;
        }
        if (wake) dataReady_.notify_one();
    }

private:
    void Run();
    void DecodeOne(Engine& shadow, const Member& member);
    bool Stopping() {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    const std::atomic<uint32_t>& wanted_;
    std::unique_ptr<Member[]> members_;
    uint32_t capacity_ = 0;
    uint32_t memberCount_ = 0;
    FileHandle archive_;  // the lane's own handle on the archive
    Heap heap_;           // its decoders' tables and buffers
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

    BackgroundThread thread_;  // last: joined before anything above goes away
};

// A lane's sink: each flush folded into the CRC and put in the ring, with the effect
// on the engine's state of a flush written and reported without fault.
class DecodeAhead::RecordingSink final : public CountingSink {
public:
    RecordingSink(Lane& lane, Engine& shadow, uint32_t ordinal) : lane_(lane), e_(shadow), ordinal_(ordinal) {}

    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        const auto count = static_cast<uint32_t>(size);
        codec::UpdateCrc(e_.RunningCrc, data, count);
        produced_ += count;
        e_.StatusCode = 0;
        if (stopped_ || lane_.Abandoned(ordinal_)) {
            stopped_ = true;
            return {size, true};
        }
        Record* r = lane_.Reserve(count);
        if (r == nullptr) {
            stopped_ = true;
            return {size, true};
        }
        r->Kind = Record::Flush;
        r->Ordinal = ordinal_;
        r->Size = count;
        std::memcpy(r->Payload(), data, count);
        lane_.Publish();
        return {size, false};
    }

    bool Stopped() const { return stopped_; }

private:
    Lane& lane_;
    Engine& e_;
    uint32_t ordinal_;
    bool stopped_ = false;
};

void DecodeAhead::Lane::Run() {
    Engine shadow;
    shadow.ArchiveFile = std::move(archive_);
    HeapBlock<uint8_t> window(heap_);
    HeapBlock<uint8_t> input(heap_);
    if (window.Obtain(kOutWindowSize) && input.Obtain(kInBufferSize)) {
        shadow.OutWindow = window.Get();
        shadow.InBuffer = input.Get();
        for (uint32_t i = 0; i < memberCount_ && !Stopping(); ++i) {
            if (!Abandoned(members_[i].Ordinal)) DecodeOne(shadow, members_[i]);
        }
    }
    CloseFile(shadow.ArchiveFile);
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    dataReady_.notify_one();
}

void DecodeAhead::Lane::DecodeOne(Engine& shadow, const Member& member) {
    shadow.CurrentHeader = member.Header;
    shadow.StatusCode = 0;
    ResetMemberIo(shadow);
    LocalHeader local;
    PathString name;
    int64_t data = 0;
    if (SeekTo(shadow.ArchiveFile, static_cast<int64_t>(member.Header.LocalHeaderOffset) + 4) != 0 ||
        ReadLocalHeader(shadow, local, name) != 0 || FilePosition(shadow.ArchiveFile, data) != 0) {
        return;  // the extraction finds no decoding of it and decodes it itself
    }
    Record* begin = Reserve(0);
    if (begin == nullptr) return;
    begin->Kind = Record::Begin;
    begin->Ordinal = member.Ordinal;
    begin->Position = data;
    Publish();

    shadow.StatusCode = 0;
    RecordingSink sink(*this, shadow, member.Ordinal);
    const std::size_t refusedBefore = heap_.RequestsRefused();
    // A member with much input and little output is cut at its next read once the
    // lanes stop or the extraction has passed it.
    bool cut = false;
    const std::function<bool()> cutHere = [&] { return cut = cut || Stopping() || Abandoned(member.Ordinal); };
    DecodeMemberThrough(shadow, sink, heap_, &cutHere);
    // A request the lane's heap could not meet may well be met from the extraction's
    // own (a table that cannot be had fails the member otherwise than "no memory").
    const bool refused = heap_.RequestsRefused() != refusedBefore;
    Record* end = Reserve(0);
    if (end == nullptr) return;
    end->Kind = Record::End;
    end->Ordinal = member.Ordinal;
    end->Status = shadow.StatusCode;
    // A decoding cut short was for a member the extraction has passed.
    end->Redo = refused || sink.Stopped() || cut;
    end->InputExhausted = shadow.InputExhausted;
    end->BytesOut = shadow.BytesOut;
    end->BytesLeft = shadow.BytesLeft;
    end->Crc = shadow.RunningCrc;
    end->InIndex = shadow.InIndex;
    end->InCount = shadow.InCount;
    Publish();
}

DecodeAhead::DecodeAhead(const Engine& e, const EntryList& list) {
    // The end of a ring holds a whole number of records' alignments, so a wrap marker
    // always fits where the next record does not.
    static_assert(sizeof(Record) <= kRecordAlign && kRingSize % kRecordAlign == 0);
    // The lanes' memory must not be what a member lacks under a memory limit.
    if (!e.DecodesAhead || ProcessHeap().Limited() || !MemoryUnlimited() || list.Head == nullptr) return;
    uint32_t decoded = 0;
    for (const EntryNode* node = list.Head; node != nullptr; node = node->Next, ++listCount_) decoded += Decoded(*node);
    if (decoded == 0) return;
    laneOf_.reset(new (std::nothrow) uint8_t[listCount_]);
    if (!laneOf_) return;
    // A lane for each processor beyond the one the extraction itself runs on: on a
    // single processor the lanes would only add their hand-over to the same work.
    const unsigned processors = ProcessorsAvailable();
    if (processors < 2) return;
    uint32_t wanted = processors > kMostLanes ? kMostLanes : processors - 1;
    if (wanted > decoded) wanted = decoded;
    for (uint32_t i = 0; i < wanted; ++i) {
        auto lane = std::unique_ptr<Lane>(new (std::nothrow) Lane(wanted_));
        // Room for every member: a lane that cannot be had leaves its share to the others.
        if (!lane || !lane->Prepare(e, decoded)) break;
        lanes_[laneCount_++] = std::move(lane);
    }
    // The lanes' descriptors must not be the one the extraction lacks for an output
    // file, a temporary file or a directory listing.
    if (laneCount_ == 0 || !DescriptorsToSpare(lanes_[0]->Archive(), kDescriptorsKept)) {
        lanes_[0].reset();
        lanes_[1].reset();
        laneCount_ = 0;
        return;
    }
    uint32_t ordinal = 0;
    uint32_t turn = 0;
    for (const EntryNode* node = list.Head; node != nullptr; node = node->Next, ++ordinal) {
        laneOf_[ordinal] = 0;
        if (!Decoded(*node)) continue;
        lanes_[turn]->Add(Member{ordinal, node->Header});
        laneOf_[ordinal] = static_cast<uint8_t>(turn + 1);
        turn = turn + 1 == laneCount_ ? 0 : turn + 1;
    }
    uint32_t launched = 0;
    for (uint32_t i = 0; i < laneCount_; ++i) launched += lanes_[i]->Launch();
    running_ = launched == laneCount_;
    if (!running_) Stop();
}

DecodeAhead::~DecodeAhead() { Stop(); }

void DecodeAhead::Stop() {
    for (uint32_t i = 0; i < laneCount_; ++i) lanes_[i]->Stop();
    running_ = false;
}

namespace {

// The member decoded again in place after its first `written` flushes were written
// and reported, the next one having failed with failure (0: none did).
void DecodeAgain(Engine& e, uint32_t written, uint16_t failure) {
    e.StatusCode = 0;
    ResetMemberIo(e);
    OutputFileSink sink(e, written, failure);
    DecodeMemberThrough(e, sink, ProcessHeap());
}

}  // namespace

bool DecodeAhead::Start(Engine& e, uint32_t ordinal) {
    if (!running_) return false;
    wanted_.store(ordinal, std::memory_order_relaxed);
    if (ordinal >= listCount_ || laneOf_[ordinal] == 0) return false;
    Lane& lane = *lanes_[laneOf_[ordinal] - 1];
    const Record* r = nullptr;
    for (;;) {
        r = lane.Next();
        if (r == nullptr) return false;
        if (r->Ordinal >= ordinal) break;
        lane.Consumed(r);
    }
    if (r->Ordinal != ordinal || r->Kind != Record::Begin) return false;
    // The lane read the same bytes of the same file: the header's reading ends at the
    // member's data here too.
    if (SeekTo(e.ArchiveFile, r->Position) != 0) return false;
    lane.Consumed(r);
    startedLane_ = &lane;
    started_ = ordinal;
    return true;
}

void DecodeAhead::Deliver(Engine& e) {
    uint32_t written = 0;
    int64_t produced = 0;
    for (;;) {
        const Record* r = running_ ? startedLane_->Next() : nullptr;
        if (r == nullptr || r->Ordinal != started_) {
            Stop();
            DecodeAgain(e, written, 0);
            return;
        }
        if (r->Kind == Record::Flush) {
            produced += r->Size;
            const uint16_t status = WriteAndReport(e, r->Payload(), r->Size, produced);
            startedLane_->Consumed(r);
            if (status != 0) {
                Stop();
                DecodeAgain(e, written, status);
                return;
            }
            ++written;
            continue;
        }
        // The end of the member's decoding.
        if (r->Redo) {
            Stop();
            DecodeAgain(e, written, 0);
            return;
        }
        e.StatusCode = r->Status;
        e.RunningCrc = r->Crc;
        e.BytesOut = r->BytesOut;
        e.BytesLeft = r->BytesLeft;
        e.InIndex = r->InIndex;
        e.InCount = r->InCount;
        e.InputExhausted = r->InputExhausted;
        e.OutIndex = 0;
        startedLane_->Consumed(r);
        return;
    }
}

}  // namespace drelvan
