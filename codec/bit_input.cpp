#include "codec/bit_input.h"

namespace drelvan::codec {

void BitInput::FetchForReadBits(unsigned n) {
    Settle();
    // What a one-byte reader holds: the unread rest of its byte, 0 when none is left;
    // after each fetch, the byte fetched.
    auto current = static_cast<uint8_t>(Bits);
    while (Count < n) {
        current = FetchByte(current);
        Bits |= static_cast<uint64_t>(current) << Count;
        Count += 8;
    }
}

uint8_t BitInput::FetchAfterSpan(uint8_t current) {
    if (!Exhausted) {
        switch (In.RefillSpan()) {
            case Refill::Got:
                return *In.Next++;
            case Refill::Ended:
                Exhausted = true;
                return current;
            case Refill::Failed:
                Exhausted = true;
                return In.FailedByte();
        }
    }
    return current;
}

}  // namespace drelvan::codec
