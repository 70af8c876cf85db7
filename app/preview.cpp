// Preview dispatch: the roads by which a path becomes the current file, the
// three preview modes, the extension table and the rule for unknown files.
#include "preview.h"

#include "mainform.h"

#include "archive/zadbase.h"
#include "hexedit/zuradhexex.h"
#include "pdf/pdfviewer.h"

#include "rtl/sysutils.h"
#include "gui/graphics.h"
#include "win/fileops.h"

#include <cctype>
#include <sys/stat.h>

namespace {

struct ExtensionRow {
    const char* Extension;
    TViewerKind Viewer;
    int ImageKind;
    int FormatId;
};

// In test order; the first row that holds the extension decides.
constexpr ExtensionRow kExtensionTable[] = {
    {".htm", TViewerKind::Html, 0, 0},
    {".html", TViewerKind::Html, 0, 0},
    {".shtm", TViewerKind::Html, 0, 0},
    {".mht", TViewerKind::Html, 0, 0},
    {".shtml", TViewerKind::Html, 0, 0},
    {".xls", TViewerKind::OleDocument, 0, 0},
    {".ppt", TViewerKind::OleDocument, 0, 0},
    {".pps", TViewerKind::OleDocument, 0, 0},
    {".doc", TViewerKind::OleDocument, 0, 0},
    {".dot", TViewerKind::OleDocument, 0, 0},
    {".gif", TViewerKind::Image, 1, 0},
    {".ico", TViewerKind::Image, 5, 0},
    {".wmf", TViewerKind::Image, 6, 0},
    {".emf", TViewerKind::Image, 6, 0},
    {".bmp", TViewerKind::Image, 3, 0},
    {".jpg", TViewerKind::Image, 2, 0},
    {".jpeg", TViewerKind::Image, 2, 0},
    {".tif", TViewerKind::Image, 8, 6},
    {".tiff", TViewerKind::Image, 8, 6},
    {".png", TViewerKind::Image, 9, 4},
    {".tga", TViewerKind::Image, 9, 7},
    {".pcx", TViewerKind::Image, 9, 8},
    {".wbmp", TViewerKind::Image, 9, 9},
    {".jp2", TViewerKind::Image, 9, 11},
    {".jpc", TViewerKind::Image, 9, 12},
    {".pgx", TViewerKind::Image, 9, 13},
    {".pnm", TViewerKind::Image, 9, 14},
    // The netpbm names of the PNM kinds and of PAM, which the PNM reader
    // takes alike.
    {".ppm", TViewerKind::Image, 9, 14},
    {".pgm", TViewerKind::Image, 9, 14},
    {".pbm", TViewerKind::Image, 9, 14},
    {".pam", TViewerKind::Image, 9, 14},
    {".ras", TViewerKind::Image, 9, 15},
    {".j2k", TViewerKind::Image, 9, 11},
    {".rtf", TViewerKind::Rtf, 0, 0},
    {".pdf", TViewerKind::Pdf, 0, 0},
    {".swf", TViewerKind::Flash, 0, 0},
    {".dat", TViewerKind::Media, 0, 0},
    {".mid", TViewerKind::Media, 0, 0},
    {".midi", TViewerKind::Media, 0, 0},
    {".mp3", TViewerKind::Media, 0, 0},
    {".wav", TViewerKind::Media, 0, 0},
    {".avi", TViewerKind::Media, 0, 0},
    {".wmv", TViewerKind::Media, 0, 0},
    {".asf", TViewerKind::Media, 0, 0},
    {".wma", TViewerKind::Media, 0, 0},
    {".mpeg", TViewerKind::Media, 0, 0},
    {".mpg", TViewerKind::Media, 0, 0},
    {".wm", TViewerKind::Media, 0, 0},
    {".rm", TViewerKind::RealAudio, 0, 0},
    {".ram", TViewerKind::RealAudio, 0, 0},
    {".ra", TViewerKind::RealAudio, 0, 0},
    {".exe", TViewerKind::PeInfo, 0, 0},
    {".dll", TViewerKind::PeInfo, 0, 0},
    {".ocx", TViewerKind::PeInfo, 0, 0},
    {".zip", TViewerKind::Archive, 0, 0},
    {".rar", TViewerKind::Archive, 0, 0},
    {".arc", TViewerKind::Archive, 0, 0},
    {".ace", TViewerKind::Archive, 0, 0},
    {".arj", TViewerKind::Archive, 0, 0},
    {".bh", TViewerKind::Archive, 0, 0},
    {".cab", TViewerKind::Archive, 0, 0},
    {".tgz", TViewerKind::Archive, 0, 0},
    {".gz", TViewerKind::Archive, 0, 0},
    {".z", TViewerKind::Archive, 0, 0},
    {".jar", TViewerKind::Archive, 0, 0},
    {".lzh", TViewerKind::Archive, 0, 0},
    {".lha", TViewerKind::Archive, 0, 0},
    {".sfx", TViewerKind::Archive, 0, 0},
    {".tar", TViewerKind::Archive, 0, 0},
    {".zoo", TViewerKind::Archive, 0, 0},
    // Text archives: their entries, and the offer to open an encoded archive.
    {".uue", TViewerKind::Archive, 0, 0},
    {".xxe", TViewerKind::Archive, 0, 0},
};

// Viewers that show an empty file as it is: the text and hex views (where
// it may be typed into), the rich-text view, and web pages (a blank page).
bool ShowsEmptyFiles(int mode, const std::string& path)
{
    if (mode != 0)
        return true;
    const TPreviewTarget target = PreviewTargetOf(path);
    switch (target.Viewer) {
    case TViewerKind::Unknown:
    case TViewerKind::Rtf: return true;
    case TViewerKind::Html: return target.Extension != ".mht";
    default: return false;
    }
}

// What a path that is no regular file and no folder is, in the words a user
// can act on; "" when it is none of these (or no longer there).
std::string SpecialFileText(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (S_ISSOCK(st.st_mode))
        return "It is a socket, through which programs connect to each other: it holds no contents to show.";
    if (S_ISFIFO(st.st_mode))
        return "It is a named pipe (FIFO), which passes what one program writes to another: it holds no contents "
               "to show.";
    if (S_ISCHR(st.st_mode))
        return "It is a character device (a terminal, a port, or a stream such as /dev/zero that never ends): it "
               "is not read as a file.";
    if (S_ISBLK(st.st_mode))
        return "It is a block device (a disk or a partition): its files are seen in the folder it is mounted on.";
    return {};
}

} // namespace

std::string PreviewRefusal(const std::string& path, int mode)
{
    std::int64_t size = 0;
    if (ProbeRegularFile(path, size))
        return size == 0 && !ShowsEmptyFiles(mode, path) ? kEmptyFileMessage : "";
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        // A link whose target is missing is there all the same.
        if (IsSymbolicLink(path))
            return FailedToOpenText("The link's target does not exist.");
        // A file that is there but cannot be opened gets the system's
        // reason; one that is not there is not said to have been there (a
        // typed name may never have been).
        if (FileExists(path))
            return FailedToOpenText(SysErrorMessage(code) + ".");
        return kNoSuchFileMessage + path;
    }
    if (DirectoryExists(path))
        return FailedToOpenText("Is a directory.");
    // A socket, a pipe or a device is said as what it is; none is opened.
    if (const std::string special = SpecialFileText(path); code == ERROR_OPEN_FAILED && !special.empty())
        return FailedToOpenText(special);
    // The system's reason: no regular file (a pipe, a socket, a device), too
    // many levels of symbolic links, permission denied.
    return FailedToOpenText(SysErrorMessage(code) + ".");
}

std::string ForeignFileMessage(const std::string& format)
{
    std::string sentence = format;
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + ". If you really want to view it, click 'A' or 'H' button in toolbar.";
}

std::string WithReason(const char* message, const std::string& reason)
{
    return reason.empty() ? std::string(message) : std::string(message) + " " + reason;
}

std::string PreviewExtension(const std::string& path)
{
    const size_t nameStart = path.find_last_of("/:");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart))
        return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

TPreviewTarget PreviewTargetOf(const std::string& path)
{
    TPreviewTarget target;
    target.Extension = PreviewExtension(path);
    for (const ExtensionRow& row : kExtensionTable) {
        if (target.Extension == row.Extension) {
            target.Viewer = row.Viewer;
            target.ImageKind = row.ImageKind;
            target.FormatId = row.FormatId;
            break;
        }
    }
    return target;
}

// ---- the roads to the current file -------------------------------------------------------

void TForm1::listSelectItem(TObject*, TListItem*, bool selected)
{
    if (!selected)
        return;
    const std::string path = DiskListSelectedPath();
    if (path.empty())
        return;
    CurrentFile = path;
    ViewCurrentFile();
}

void TForm1::FileListSelectItem(TListView* view, bool selected)
{
    if (!selected)
        return;
    // The first selected row in list order, which need not be the row the
    // event names.
    const TListItem* first = view->Selected();
    if (!first)
        return;
    const std::string chosen = first->Caption();
    CurrentFile = chosen;
    ViewCurrentFile();
    // Typing kept in another file's view (Cancel): the row lets go, so that
    // it does not name a file that is not shown and can be chosen again.
    if (CurrentFile != chosen)
        view->ClearSelection();
}

void TForm1::slistSelectItem(TObject*, TListItem*, bool selected) { FileListSelectItem(slist, selected); }

void TForm1::selectedlistSelectItem(TObject*, TListItem*, bool selected) { FileListSelectItem(selectedlist, selected); }

bool TForm1::SelectDiskListRow(const std::string& path)
{
    const int count = list->Items().Count();
    for (int i = 0; i < count; ++i) {
        TPTShListData* data = list->GetShListData(i);
        if (data && data->GetPathName() == path) {
            TListItem* item = list->Items()[i];
            list->ClearSelection();
            list->SetItemFocused(item);
            item->SetSelected(true);
            // The selection previewed the file, or asked first about typing
            // in another file's view and kept it (Cancel): either way the
            // file was offered once and must not be asked about again.
            return DiskListSelectedPath() == path || (CurrentFile != path && ShownViewHasEdits());
        }
    }
    return false;
}

void TForm1::OpenFilePath(const std::string& path)
{
    // Every failure, the folder selection's too, is dropped here.
    try {
        // A folder opens in the tree and the list, with no file chosen.
        if (DirectoryExists(path)) {
            SelectStartFolder(ExcludeTrailingPathDelimiter(path));
            return;
        }
        SelectStartFolder(ExtractFilePath(path));
        // The file's row is selected when the folder lists it, so the list
        // shows what the preview shows and Next and Prev step on from it; the
        // selection previews the file as a click would.
        if (SelectDiskListRow(path))
            return;
        CurrentFile = path;
        ViewCurrentFile();
    } catch (const std::exception&) {
    }
}

// ---- preview modes ----------------------------------------------------------------------

void TForm1::SetViewMode(int mode)
{
    if (mode >= 0 && mode <= 2) {
        bnormal->SetDown(mode == 0);
        bascii->SetDown(mode == 1);
        bhex->SetDown(mode == 2);
        TMenuItem* items[3] = {Normal1, Ascii1, Hex1};
        items[mode]->SetChecked(true);
        ViewMode = static_cast<std::uint8_t>(mode);
    }
    if (!CurrentFile.empty())
        ViewCurrentFile();
}

void TForm1::bnormalClick(TObject*) { SetViewMode(0); }
void TForm1::basciiClick(TObject*) { SetViewMode(1); }
void TForm1::bhexClick(TObject*) { SetViewMode(2); }

// ---- the preview routine ------------------------------------------------------------------

void TForm1::ViewCurrentFile()
{
    if (CurrentFile.empty())
        return;
    // A view already shows this file with typing not yet saved.
    if (ShownViewHasEdits())
        return;
    if (!ConfirmViewChanges())
        return;
    if (ShowCurrentFile(ViewMode) && SaveRecent) {
        AddRecentFile(CurrentFile);
        BuildHistoryMenu();
    }
}

void TForm1::ViewProgramFile(const std::string& path)
{
    if (!ConfirmViewChanges())
        return;
    CurrentFile = path;
    ShowCurrentFile(0);
}

bool TForm1::ShowCurrentFile(int mode)
{
    // The caption names the file chosen, whether its view succeeds or not, so
    // caption, list selection and status bar never name different files.
    SetCaption(BaseCaption + " - " + CurrentFile);
    m_previewMode = mode;
    m_shownFileWatch.Stop();
    m_shownFileChange.clear();
    EndOtherOleConversion();
    ReleaseLargeText();
    AbandonPictureDecode();
    AbandonRtfLoad();
    AbandonPdfOpen();
    AbandonMediaOpen();
    // A file that no viewer can open is refused here, before any of them
    // tries, with the one reason that is true of it: deleted or moved since
    // it was chosen, a link loop, a pipe or device, unreadable, or empty for
    // a viewer of content. Nothing of an earlier file stays on screen; a file
    // that is not there stays out of the recent list.
    const std::string refusal = PreviewRefusal(CurrentFile, mode);
    if (!refusal.empty()) {
        ShowNoPreview(refusal);
        return FileExists(CurrentFile);
    }
    // Taken before the viewer reads: a change while it reads is a change.
    const TFileState read = FileStateOf(CurrentFile);
    try {
        switch (mode) {
        case 1: ViewAscii(); break;
        case 2: ViewHex(); break;
        default: ViewByExtension(); break;
        }
    } catch (...) {
        ShowViewFailure(std::current_exception());
        return true;
    }
    // A picture and a PDF document show what was read, whatever becomes of
    // the file: a change on the disk is said. (The text, rich-text and hex
    // views ask at their save, whose own writes would count here too.)
    const TViewerKind viewer = PreviewTargetOf(CurrentFile).Viewer;
    if (mode == 0 && (viewer == TViewerKind::Image || viewer == TViewerKind::Pdf))
        m_shownFileWatch.Watch(CurrentFile, read, [this](TShownFileChange change) { ShownFileChanged(change); });
    return true;
}

void TForm1::ShownFileChanged(TShownFileChange change)
{
    if (PreviewTargetOf(CurrentFile).Viewer == TViewerKind::Pdf) {
        // Written over in place, the document's pages read from now on come
        // from the new bytes; replaced, the document read stays whole.
        if (change == TShownFileChange::Rewritten) {
            PdfFileChanged();
            return;
        }
        m_shownFileChange = "Another file took this file's name while it was shown: this is the document as it "
                            "was read. Choose it again to see the new one.";
    } else {
        m_shownFileChange = "The file changed on the disk while it was shown: this is the picture as it was read. "
                            "Choose it again to see it as it is now.";
    }
    RepeatShownFileChange();
}

void TForm1::RepeatShownFileChange()
{
    if (!m_shownFileChange.empty() && !PictureDecoding() && !(pv && pv->Opening()))
        SetStatusPanel(0, CurrentFile + ": " + m_shownFileChange);
}

void TForm1::ShowViewFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EInvalidGraphic& e) {
        // A picture that could not be read: its reader's reason (a file too
        // short for the size its header names, a picture too big for the
        // memory, data that are not of the format) tells the user why.
        ShowNoPreview(FailedToOpenText(e.Message()));
    } catch (...) {
        // A viewer that failed part-way may have brought its panel to the
        // front with an earlier file's content still in it: the preview shows
        // nothing, and the status bar says why.
        ShowNoPreview(kFailedToOpenMessage);
    }
}

void TForm1::ViewByExtension()
{
    const TPreviewTarget target = PreviewTargetOf(CurrentFile);
    switch (target.Viewer) {
    case TViewerKind::Html: ViewHtml(); break;
    case TViewerKind::OleDocument: ViewOleDocument(); break;
    case TViewerKind::Image: LoadImage(target.ImageKind, 0, target.FormatId); break;
    case TViewerKind::Rtf: ViewRtf(); break;
    case TViewerKind::Pdf: ViewPdf(); break;
    case TViewerKind::Flash: ViewFlash(); break;
    case TViewerKind::Media: PlayMedia(target.Extension); break;
    case TViewerKind::RealAudio: ViewRealAudio(); break;
    case TViewerKind::PeInfo: ViewPeInfo(); break;
    case TViewerKind::Archive: ViewArchive(); break;
    case TViewerKind::Unknown: ViewUnknownFile(); break;
    }
}

void TForm1::ViewUnknownFile()
{
    // A volume of an archive set named by its number (a split ZIP's .z01,
    // a RAR set's .r00 or .001) shows the set's entries, as its first
    // volume does.
    if (IsArchiveSetVolume(CurrentFile)) {
        ViewArchive();
        return;
    }
    // A compressed file or archive of a format this program does not read
    // (7z, xz, bzip2, zstd, lzma, ...), whatever its name, is named rather
    // than shown as a screen of binary characters.
    const std::string foreign = ForeignFormatOf(CurrentFile);
    if (!foreign.empty()) {
        ShowFileInfo(CurrentFile);
        ShowNoPreview(ForeignFileMessage(foreign));
        return;
    }
    const long long size = std::max<long long>(FileSizeOf(CurrentFile), 0);
    if (size >= kUnknownFileTextLimit) {
        ShowFileInfo(CurrentFile);
        ShowNoPreview("Unknown file type and file size is big! If you really want to view it, click 'A' or 'H' "
                      "button in toolbar.");
        return;
    }
    ViewText();
}

void TForm1::ViewAscii() { ViewText(); }

void TForm1::ShowNoPreview(const std::string& message)
{
    m_shownFileWatch.Stop();
    m_shownFileChange.clear();
    AbandonPictureDecode();
    AbandonPdfOpen();
    PanelBlank->BringToFront();
    ShowStatusMessage(message);
}

void TForm1::ForgetVanishedCurrentFile()
{
    if (!CurrentFile.empty() && !FileExists(CurrentFile))
        ShowNoPreview(kFileGoneMessage + CurrentFile);
}
