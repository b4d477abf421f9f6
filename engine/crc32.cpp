/*
 * Checks two entries of the generated table at compile time.
 */
#include "engine/crc32.h"

namespace drelvan {

static_assert(kCrcTables[0][1] == 0x77073096u, "standard CRC-32 table");
static_assert(kCrcTables[0][255] == 0x2D02EF8Du, "standard CRC-32 table");

}  // namespace drelvan
