// The rich edit: a text control that shows and edits formatted text and
// reads and writes it as RTF (rtf.h).
#pragma once

#include "memo.h"
#include "rtf.h"

#include "rtl/filestate.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRichEdit : public TCustomMemo {
public:
    explicit TRichEdit(TComponent* owner);
    ~TRichEdit() override;

    // The contents as a document of formatted paragraphs, and back. Setting
    // the contents abandons a read still running.
    TRtfDocument Document() const;
    void SetDocument(const TRtfDocument& document);
    // Reads an RTF file (a file that is no RTF shows as plain text). Raises
    // EFOpenError when the file cannot be read; the view is unchanged then.
    void LoadFromFile(const std::string& fileName);
    // Reads an RTF file as LoadFromFile does, on a worker thread, while the
    // window goes on answering: the file is read and parsed and its document
    // built there, and only the finished document is handed to the view,
    // which is empty and read-only meanwhile. done runs on the window's thread
    // when the read has ended: with no error when the view shows the file,
    // else with the error (the view stays empty). A later read, SetDocument, CancelLoad
    // or the view's end abandon a read still running; its done never runs.
    void StartLoadFromFile(const std::string& fileName, std::function<void(std::exception_ptr)> done);
    // A read of StartLoadFromFile has not ended yet.
    bool Loading() const { return m_load != nullptr; }
    // Waits for the running read to end; its done has run when this returns.
    void WaitLoaded();
    // Abandons the running read, if any.
    void CancelLoad();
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
    struct Load;
    // Takes the result of an ended read into the view (when it is still the
    // running one) and runs its done.
    void Finish(const std::shared_ptr<Load>& load);
    // Lets go of abandoned reads whose workers have ended.
    void ForgetEndedLoads();

    std::uint32_t m_loadedLosses = 0;
    TFileState m_fileState;
    std::shared_ptr<Load> m_load;
    // Reads abandoned while their workers still ran.
    std::vector<std::shared_ptr<Load>> m_abandoned;
};
