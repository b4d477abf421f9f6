// The front end's side of the engine's hooks: the archive line, the overwrite
// question with its rename dialogue, the member line with its label and progress
// dots, and the member's result text. Test mode sends every member to the null device.
#pragma once

#include <cstdint>

#include "engine/zip_records.h"
#include "frontend/front_end.h"
#include "support/short_string.h"

namespace drelvan {

// Every `a` to `z` of text becomes `A` to `Z`, in place.
template <std::size_t N>
void UpperCaseInPlace(FixedText<N>& text) {
    for (std::size_t i = 0; i < text.Length(); ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
}

// OnArchiveOpened: "Searching   ", the name, two blanks, the comment as it is, CR LF.
void ShowArchive(FrontEnd& fe, const PathString& archiveName, const uint8_t* comment, uint16_t length);

// OnNameCheck: records the name; in test mode replaces it by the null device. Asks
// before an existing file is overwritten; true = extract under the (renamed) name.
bool AskOverwrite(FrontEnd& fe, const CentralHeader& header, PathString& name);

// OnEntryStart: the label for the method (or "Testing     ") and the recorded name.
void ShowEntryStart(FrontEnd& fe, uint8_t method, const PathString& name);

// OnProgress: one dot per call; past the eighth the last dot blinks. Always true.
bool ShowProgress(FrontEnd& fe, uint32_t bytesDone, uint32_t uncompressedSize);

// OnEntryDone: the result text, the Enter wait after a bad CRC, the end of the line.
// True for success and the four failures a run goes on after; false stops the run.
bool ShowEntryResult(FrontEnd& fe, const CentralHeader& header, const PathString& name, uint16_t status);

}  // namespace drelvan
