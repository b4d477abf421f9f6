#include "engine/member_io.h"

#include <algorithm>

namespace drelvan {

void RefillInput(Engine& e) {
    if (e.BytesLeft <= 0) {
        e.InputExhausted = true;
        e.InIndex = e.InCount + 1;
        return;
    }
    uint32_t want = static_cast<uint32_t>(std::min<int64_t>(e.BytesLeft, kInBufferSize));
    uint32_t got = 0;
    e.StatusCode = ReadBlock(e.ArchiveFile, e.InBuffer, want, got);
    if (e.StatusCode != 0) {
        // A failed read ends the member's input: no later byte request reads again, so
        // the read error stays the member's status (the first error wins).
        got = 0;
        e.BytesLeft = 0;
    }
    e.InCount = got;
    e.InputExhausted = e.StatusCode != 0;
    if (e.StatusCode == 0 && got == 0) {
        // The archive ends before the member's compressed size is used up: the input
        // is exhausted, with no status of its own; the CRC judges the member.
        e.BytesLeft = 0;
        e.InputExhausted = true;
        e.InIndex = 1;
        return;
    }
    e.BytesLeft -= got;
    e.CurrentByte = e.InBuffer[0];
    e.InIndex = 2;
}

void FlushOutput(Engine& e) {
    UpdateCrc(e.RunningCrc, e.OutWindow, e.OutIndex);
    e.StatusCode = WriteBlock(e.OutputFile, e.OutWindow, e.OutIndex);
    e.OutIndex = 0;
    if (e.StatusCode == 0 && e.OnProgress &&
        !e.OnProgress(static_cast<uint32_t>(e.BytesOut), e.CurrentHeader.UncompressedSize)) {
        e.StatusCode = ecUserAbort;
    }
    if (e.StatusCode != 0) e.BytesLeft = 0;
}

void CopyStored(Engine& e) {
    do {
        uint32_t want = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(e.BytesLeft, 0), kInBufferSize));
        uint32_t got = 0;
        e.StatusCode = ReadBlock(e.ArchiveFile, e.InBuffer, want, got);
        if (e.StatusCode != 0) break;
        UpdateCrc(e.RunningCrc, e.InBuffer, got);
        e.StatusCode = WriteBlock(e.OutputFile, e.InBuffer, got);
        e.BytesOut += got;
        e.BytesLeft -= got;
        if (e.StatusCode == 0 && e.OnProgress &&
            !e.OnProgress(static_cast<uint32_t>(e.BytesOut), e.CurrentHeader.UncompressedSize)) {
            e.StatusCode = ecUserAbort;
        }
        // The archive ended before the member did: stop; the CRC judges what was copied.
        if (got < want) break;
    } while (e.BytesLeft > 0 && e.StatusCode == 0);
    e.OutIndex = 0;
}

void ResetMemberIo(Engine& e) {
    e.BitsLeft = 0;
    e.CurrentByte = 0;
    e.InCount = 0;
    e.BytesLeft = e.CurrentHeader.CompressedSize;
    e.InIndex = kInBufferSize + 1;
    e.BytesOut = 0;
    e.OutIndex = 0;
    e.RunningCrc = 0xFFFFFFFF;
    e.InputExhausted = false;
}

}  // namespace drelvan
