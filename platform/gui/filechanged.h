// The question every save over a file the program read asks when another
// program has changed the file since: the editors' "the file has changed
// since reading it".
#pragma once

#include "rtl/filestate.h"

#include <string>

// Before a save over fileName, which was read (or last saved) in the state
// read: when another program has written to it, replaced or removed it
// since, says so and asks whether to save anyway. True when the save may go
// on (nothing changed, or the user chose to save anyway).
bool MaySaveOverChangedFile(const std::string& fileName, const TFileState& read);
