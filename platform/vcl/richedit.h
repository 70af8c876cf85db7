// The rich edit: a text control that shows and edits formatted text and
// reads and writes it as RTF (rtf.h).
#pragma once

#include "memo.h"
#include "rtf.h"

#include "rtl/filestate.h"

#include <string>

class TRichEdit : public TCustomMemo {
public:
    explicit TRichEdit(TComponent* owner);

    // The contents as a document of formatted paragraphs, and back.
    TRtfDocument Document() const;
    void SetDocument(const TRtfDocument& document);
    // Reads an RTF file (a file that is no RTF shows as plain text). Raises
    // EFOpenError when the file cannot be read; the view is unchanged then.
    void LoadFromFile(const std::string& fileName);
    // What of the last file loaded the view does not hold (TRtfLoss bits:
    // pictures, objects, fields, ..., or the file was no RTF), so that saving
    // the view would not give that file back; 0 when it holds all of it.
    std::uint32_t LoadedLosses() const { return m_loadedLosses; }
    // Writes the contents as RTF, whole or not at all; raises EFCreateError.
    void SaveToFile(const std::string& fileName);
    // The file last loaded or saved as it was then, for telling before a
    // save whether another program has changed it since.
    const TFileState& FileState() const { return m_fileState; }

private:
    std::uint32_t m_loadedLosses = 0;
    TFileState m_fileState;
};
