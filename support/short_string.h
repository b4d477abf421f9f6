// Fixed-capacity texts: ShortString (up to 255 characters) and PathString (every file
// name and path, up to 79). They are part of the installed engine headers, so they
// live in drelvan/fixed_text.h; this header keeps the name the rest of the tree uses.
#pragma once

#include "drelvan/fixed_text.h"
