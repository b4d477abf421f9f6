// Shared between the platform's file code: the upkeep of its case-blind directory lookups.
#pragma once

#include <string>

namespace drelvan::platform_detail {

// Called after the program renamed the entry host away or removed it, and changed
// nothing else in its directory: a kept index of that directory drops the name and
// stays valid with the directory's new modification time.
void NoteEntryGone(const std::string& host);

}  // namespace drelvan::platform_detail
