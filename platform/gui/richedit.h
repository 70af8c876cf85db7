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

class QTimer;
class TDocumentFill;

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
    // Reads an RTF file as LoadFromFile does while the window goes on
    // answering: the file is read and parsed on a worker thread, and the
    // parsed document goes into the view a part at a time, each laid out as
    // it goes in, between which the window answers clicks, scrolling and
    // keys. The view is read-only meanwhile, and empty until the parse ends.
    // done runs on the window's thread when the read has ended: with no
    // error when the view shows the whole file, else with the error (the
    // view stays empty). A later read, SetDocument, CancelLoad or the view's
    // end abandon a read still running (the view is emptied); its done never
    // runs.
    void StartLoadFromFile(const std::string& fileName, std::function<void(std::exception_ptr)> done);
    // A read of StartLoadFromFile has not ended yet.
    bool Loading() const { return m_load != nullptr; }
    // Waits for the running read to end and fills the view with the rest of
    // it; its done has run when this returns.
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
    // Puts the next part of the read document into the view.
    void FillPart();
    // The read document is in the view whole: the read has ended.
    void EndFill();

    // What a part of the document filled into the view aims to take, and
    // the bounds of its size in characters (it starts at the least).
    static constexpr int kFillPartMs = 12;
    static constexpr size_t kMinFillChars = 1024;
    static constexpr size_t kMaxFillChars = 65536;
    size_t m_fillChars = kMinFillChars;
    QTimer* m_fillTimer = nullptr;

    std::uint32_t m_loadedLosses = 0;
    TFileState m_fileState;
    std::shared_ptr<Load> m_load;
    // Reads abandoned while their workers still ran.
    std::vector<std::shared_ptr<Load>> m_abandoned;
};
