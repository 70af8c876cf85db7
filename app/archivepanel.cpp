#include "archivepanel.h"

#include "extractdialogs.h"
#include "mainform.h"

#include "archive/zadhooks.h"
#include "archive/zadpieces.h"
#include "archive/zadunace.h"
#include "archive/zadungzip.h"
#include "archive/zaduntar.h"
#include "archive/zadunarc.h"
#include "archive/zadunarj.h"
#include "archive/zadunbh.h"
#include "archive/zadunlha.h"
#include "archive/zadunzoo.h"
#include "archive/zaduncab.h"
#include "archive/zadunrar.h"
#include "archive/zadunzip.h"
#include "archive/zaduudecode.h"
#include "archive/zadentrynames.h"
#include "archive/zadgbls.h"
#include "archive/zadvirov.h"
#include "shell/shellapi.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

const char* const kCabSelectionWarning =
    "If extracting more than a single file... because of CABs continuous compressed stream method, it is much faster "
    "to decompress all files from the archive and then delete from disk those you do not wish to keep.  For more "
    "info on CAB files, see the documentation on TUnCAB.\nCancel operation?";

std::string Hex8(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// "mm/dd/yy hh:mm am", every field two digits (the date separator of the
// desktop is '/').
std::string FormatEntryDate(TDateTime d)
{
    int y, mo, day, h, mi, s, ms;
    DecodeDate(d, y, mo, day);
    DecodeTime(d, h, mi, s, ms);
    const char* half = h < 12 ? "am" : "pm";
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    char b[40];
    std::snprintf(b, sizeof b, "%02d/%02d/%02d %02d:%02d %s", mo, day, y % 100, h12, mi, half);
    return b;
}

int Sign(long double v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Case-insensitive comparison of ASCII letters, as the class library's
// CompareText does.
int CompareText(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace

TArchivePanel::TArchivePanel(TForm1* form, TWinControl* parent) : TComponent(form), m_form(form)
{
    SetName("ArchivePanel");
    PanelZip = new TPanel(form);
    PanelZip->SetName("PanelZip");
    PanelZip->SetBevelOuter(TBevelCut::bvNone);
    PanelZip->SetAlign(alClient);
    // Opaque, so that the panels stacked beneath never show through its tool bar.
    PanelZip->SetColor(clBtnFace);
    PanelZip->SetParent(parent);

    tbzip = new TToolBar(form);
    tbzip->SetName("tbzip");
    tbzip->SetParent(PanelZip);
    bextract = new TToolButton(form);
    bextract->SetName("bextract");
    bextract->SetCaption("Extract");
    bextract->SetHint("Extract...");
    bextract->OnClick = [this](TObject* s) { bextractClick(s); };
    bextract->SetParent(tbzip);

    Panel3 = new TPanel(form);
    Panel3->SetName("Panel3");
    Panel3->SetAlign(alTop);
    Panel3->SetHeight(24);
    Panel3->SetParent(PanelZip);
    Panel3->SetVisible(false);
    Panel3Label = new TLabel(form);
    Panel3Label->SetCaption("Extracting...");
    Panel3Label->SetBounds(6, 4, 90, 16);
    Panel3Label->SetParent(Panel3);
    ProgressBar2 = new TProgressBar(form);
    ProgressBar2->SetName("ProgressBar2");
    ProgressBar2->SetRange(0, 100);
    ProgressBar2->SetBounds(100, 4, 300, 16);
    ProgressBar2->SetParent(Panel3);
    bstop = new TButton(form);
    bstop->SetName("bstop");
    bstop->SetCaption("Stop");
    bstop->SetHint("Stop the extraction (Esc)");
    bstop->SetBounds(410, 1, 75, 22);
    // Escape anywhere in the window presses it while it shows.
    bstop->Cancel = true;
    bstop->OnClick = [this](TObject*) { StopExtraction(); };
    bstop->SetParent(Panel3);

    popmenuZip = new TPopupMenu(form);
    popmenuZip->SetName("popmenuZip");
    popmenuZip->Items()->Add(NewItem(form, "Extract...", [this](TObject* s) { bextractClick(s); }));

    ListView1 = new TListView(form);
    ListView1->SetName("ListView1");
    ListView1->SetViewStyle(TViewStyle::vsReport);
    ListView1->SetRowSelect(true);
    ListView1->SetHideSelection(false);
    ListView1->SetMultiSelect(false);
    ListView1->PopupMenu = popmenuZip;
    ListView1->SetAlign(alClient);
    ListView1->SetParent(PanelZip);
    // The widths were made for a narrower font: each column holds at least
    // what it usually shows (sizes and offsets of a gigabyte, the date and
    // time of two-digit fields, the attributes of an entry made on Unix).
    const std::string date = FormatEntryDate(EncodeDate(2026, 12, 31) + EncodeTime(12, 59, 0, 0));
    const struct {
        const char* caption;
        int width;
        std::string usual;
        bool right;
    } columns[] = {{"Filename", 120, "", false}, {"File Type", 120, "", false}, {"Packed", 75, "1073741824", true},
        {"Unpacked", 75, "1073741824", true}, {"Ratio", 70, "100%", false}, {"Folder", 150, "", false},
        {"Date / Time", 100, date, false}, {"Attr", 60, "-rw-r--r-- (2175008768)", false},
        {"CRC", 90, "DDDDDDDD", false}, {"File Offset", 80, "1073741824", true}, {"Encrypted", 60, "Yes", false},
        {"File Comment", 120, "", false}, {"Method", 90, "Deflate64", false}};
    for (const auto& c : columns)
        ListView1->AddDesignedColumn(c.caption, c.width, c.usual, c.right);
    ListView1->OnColumnClick = [this](TObject* s, int c) { ListView1ColumnClick(s, c); };

    VirOV1 = new TVirOV(this);
    VirOV1->FileSpec.Add("*.*");
    VirOV1->RecurseDirs = true;
    VirOV1->SeedHeaderKeys.SetKeys(418207395u, 47120936u, 730154862u);
    VirOV1->OnRead = [this](TObject* s, std::int64_t o, int n) { VirOV1Read(s, o, n); };
    // A ZIP without its central directory is read from its local headers,
    // and the status bar says so, listing and extraction alike: the
    // entries shown may not be all it held. The library's other reports
    // end up there too, summed up.
    const auto walkDamaged = [this](TObject* sender, THeaderTypeState headFlag, bool& cancel) {
        const auto* reader = dynamic_cast<TZipCommon*>(sender);
        const TArcType type = reader ? reader->ArcType : atZip;
        m_report.readByLocalHeaders = LocalHeaderReadingRemark(headFlag, type);
        m_report.setPartAlone = IsZipSetPart(type);
        cancel = false;
    };
    const auto noteError = [this](TObject*, const std::string& f, const std::string& ext, const std::string& volume,
                                  int code) { NoteError(f, ext, volume, code); };
    VirOV1->OnCorruptZipHeader = walkDamaged;
    VirOV1->OnError = noteError;

    UnZip1 = new TUnZip(this);
    UnJar1 = new TUnJar(this);
    UnGZip1 = new TUnGZip(this);
    // A .tgz extracts to its .tar: the user opens that to see its entries.
    UnGZip1->OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = false; };
    UnTar1 = new TUnTar(this);
    UUDecode1 = new TUUDecode(this);
    UUDecode1->Algorithm = uudecode;
    UnArc1 = new TUnArc(this);
    UnARJ1 = new TUnARJ(this);
    UnCab1 = new TUnCab(this);
    UnRar1 = new TUnRar(this);
    UnBh1 = new TUnBh(this);
    UnLha1 = new TUnLha(this);
    UnZoo1 = new TUnZoo(this);
    UnACE1 = new TUnACE(this);
    for (TCustomDClass* x : {static_cast<TCustomDClass*>(UnZip1), static_cast<TCustomDClass*>(UnJar1),
             static_cast<TCustomDClass*>(UnGZip1), static_cast<TCustomDClass*>(UnTar1),
             static_cast<TCustomDClass*>(UUDecode1), static_cast<TCustomDClass*>(UnArc1),
             static_cast<TCustomDClass*>(UnARJ1), static_cast<TCustomDClass*>(UnCab1),
             static_cast<TCustomDClass*>(UnRar1), static_cast<TCustomDClass*>(UnBh1),
             static_cast<TCustomDClass*>(UnLha1), static_cast<TCustomDClass*>(UnZoo1),
             static_cast<TCustomDClass*>(UnACE1)}) {
        x->CpuType = cptAuto;
        x->OnBegin = [this](TObject* s, const std::string& f, int c, bool& e) { UnZIP1Begin(s, f, c, e); };
        x->OnEnd = [this](TObject* s, const std::string& f, bool p) { UnZIP1End(s, f, p); };
        x->OnFileExists = [this](TObject* s, const std::string& f, std::string& n, TOverwriteMode& m) {
            UnZIP1FileExists(s, f, n, m);
        };
        x->OnProgress = [this](TObject* s, BYTE f, BYTE a) { UnZIP1Progress(s, f, a); };
        x->OnError = noteError;
    }
    for (TCustomDClass* x : {static_cast<TCustomDClass*>(UnZip1), static_cast<TCustomDClass*>(UnJar1),
             static_cast<TCustomDClass*>(UnARJ1), static_cast<TCustomDClass*>(UnRar1),
             static_cast<TCustomDClass*>(UnBh1), static_cast<TCustomDClass*>(UnACE1)}) {
        x->OnGetPassword = [this](TObject* s, const std::string& f, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                               bool& again) { UnZIP1GetPassword(s, f, p, again); };
    }
    for (TUnZip* z : {UnZip1, static_cast<TUnZip*>(UnJar1)}) {
        z->SeedHeaderKeys.SetKeys(418207395u, 47120936u, 730154862u);
        z->SeedDataKeys.SetKeys(0x12345678u, 0x23456789u, 0x34567890u);
        z->OnCorruptZipHeader = walkDamaged;
        // The parts of a split set are read from beside its .zip without a
        // question; a part that is not there ends the run, and the library
        // names it.
        z->OnNextVolume = [](TObject*, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    }
    UnBh1->SeedDataKeys.SetKeys(0x12345678u, 0x23456789u, 0x34567890u);

    frmExtract = new TfrmExtract(form);
    frmExtract->SourceList = ListView1;
    frmOverwrite = new TfrmOverwrite(form);
    RunModal = [](TForm* f) { return f->ShowModal(); };

    InstallArchiveLibraryHooks();
}

void InstallArchiveLibraryHooks()
{
    // The library pumps the message queue between blocks, so the window
    // repaints and Cancel reaches it during an extraction.
    ProcessMessagesHook = [] {
        if (Application)
            Application->ProcessMessages();
    };
    ConfirmHook = [](const std::string& caption, const std::string& text) {
        return Application && Application->MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    RetryHook = [](const std::string& caption, const std::string& text) {
        return Application && Application->MessageBox(text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
    };
    // Entry names need not exist on disk: the type comes from the name alone.
    FileTypeNameHook = [](const std::string& fileName) {
        SHFILEINFOA info {};
        if (!SHGetFileInfoA(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME))
            return std::string();
        return std::string(info.szTypeName);
    };
}

TArchivePanel::~TArchivePanel() { RemoveDecodeFolder(); }

const TArchivePanel::RowInfo* TArchivePanel::InfoOf(TListItem* item) const
{
    const auto i = reinterpret_cast<std::uintptr_t>(item->Data);
    return i >= 1 && i <= m_rows.size() ? &m_rows[i - 1] : nullptr;
}

void TArchivePanel::ListArchive(const std::string& path)
{
    if (m_busy)
        return;
    ListView1->Items().BeginUpdate();
    try {
        ListView1->Items().Clear();
        m_rows.clear();
        m_report = {};
        // A piece of a split ZIP is listed, and extracted, as its set; a
        // piece of a file splitter's cut as the pieces joined, from the first.
        const std::string archive = SplitterFirstPieceOf(SplitZipSetOf(path));
        VirOV1->SetArchiveFile(archive);
        VirOV1->Filename = archive;
        VirOV1->Activate();
        if (VirOV1->ArcType == atUUE || VirOV1->ArcType == atB64)
            DecodeUUArchive();
    } catch (...) {
    }
    m_statusText = DescribeListing(ListView1->Items().Count());
    m_holdsNothing = m_statusText.empty() && ListView1->Items().Count() == 0 && HoldsNoEntries();
    if (m_holdsNothing)
        m_statusText = "The archive holds no entries";
    // The lister reads RAR and cabinet headers itself; extracting them needs
    // a library that may not be installed, which is said right away.
    const std::string missing = MissingLibrary(VirOV1->ArcType);
    if (!missing.empty())
        m_statusText = m_statusText.empty() ? missing : missing + "; " + m_statusText;
    ListView1->Items().EndUpdate();
    // The focus stays where the file was chosen, so Up and Down go on
    // walking through the files.
    bextract->SetEnabled(true);
}

bool TArchivePanel::HoldsNoEntries()
{
    // Folders are no rows: an archive of folders alone is not empty.
    bool any = false;
    const TOnRead rows = VirOV1->OnRead;
    VirOV1->OnRead = [&any](TObject*, std::int64_t, int) { any = true; };
    VirOV1->ShowEmptyDirs = true;
    try {
        VirOV1->Activate();
    } catch (...) {
    }
    VirOV1->ShowEmptyDirs = false;
    VirOV1->OnRead = rows;
    return !any;
}

void TArchivePanel::VirOV1Read(TObject*, std::int64_t offset, int)
{
    // The lister gives every name with '/' between its folders; a '\' or a
    // ':' left in it is a character of the name (a TAR or gzip name made on
    // Linux), shown as such.
    const std::string& name = VirOV1->Filename;
    const size_t p = name.find_last_of('/');
    const std::string base = p == std::string::npos ? name : name.substr(p + 1);
    const std::string folder = p == std::string::npos ? std::string() : name.substr(0, p + 1);
    TListItem* row = ListView1->Items().Add();
    row->SetCaption(base);
    TStringList& s = row->SubItemsForUpdate();
    s.Add(VirOV1->_GetFileType(name));
    s.Add(IntToStr(VirOV1->PackedSize));
    s.Add(IntToStr(VirOV1->UnpackedSize));
    s.Add(IntToStr(VirOV1->Ratio) + "%");
    s.Add(folder);
    s.Add(FormatEntryDate(VirOV1->FileDate));
    // An entry made on Unix shows its mode as ls and zipinfo show it
    // ("-rw-r--r--"), any other its DOS letters ("a____"); then the stored
    // attributes as the unsigned number they are.
    const int mode = VirOV1->UnixModeOf(VirOV1->ExternalAttr);
    s.Add((mode >= 0 ? VirOV1->UnixAttrToStr(mode, '-') : VirOV1->FileAttrToString(VirOV1->ExternalAttr, '_')) + " ("
        + IntToStr(static_cast<long long>(static_cast<std::uint32_t>(VirOV1->ExternalAttr))) + ")");
    s.Add(Hex8(VirOV1->Crc));
    s.Add(IntToStr(offset));
    s.Add(VirOV1->Encrypted ? "Yes" : "No");
    s.Add(VirOV1->FileComment ? std::string(VirOV1->FileComment) : std::string());
    s.Add(VirOV1->CompressMethodStr);
    m_rows.push_back(RowInfo{offset, VirOV1->PackedSize, VirOV1->UnpackedSize, VirOV1->Ratio, VirOV1->FileDate});
    row->Data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_rows.size()));
}

void TArchivePanel::ListView1ColumnClick(TObject*, int column)
{
    if (column == SortColumn) {
        SortAscending = !SortAscending;
    } else {
        SortColumn = column;
        SortAscending = true;
    }
    ListView1->Items().CustomSort([this](TListItem* a, TListItem* b) { return ArchiveListCompare(a, b); });
}

int TArchivePanel::ArchiveListCompare(TListItem* a, TListItem* b) const
{
    auto text = [this](TListItem* i) -> std::string {
        if (SortColumn == 0)
            return i->Caption();
        const int k = SortColumn - 1;
        return k < i->SubItems().Count() ? i->SubItems()[k] : std::string();
    };
    int r = 0;
    const RowInfo* ia = InfoOf(a);
    const RowInfo* ib = InfoOf(b);
    switch (SortColumn) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
        // Numbers and dates compare as the values the row was made from,
        // whatever their size and whatever the locale's date format.
        if (ia && ib) {
            switch (SortColumn) {
            case 2: r = Sign(static_cast<long double>(ia->packed) - ib->packed); break;
            case 3: r = Sign(static_cast<long double>(ia->unpacked) - ib->unpacked); break;
            case 4: r = Sign(ia->ratio - ib->ratio); break;
            case 6: r = Sign(ia->date - ib->date); break;
            default: r = Sign(static_cast<long double>(ia->offset) - ib->offset); break;
            }
        }
        break;
    case 7: r = 0; break;  // attribute texts hold letters: every pair is equal
    default: r = CompareText(text(a), text(b)); break;
    }
    return SortAscending ? r : -r;
}

TCustomDClass* TArchivePanel::ExtractorFor(TArcType type)
{
    switch (type) {
    case atGZip: return UnGZip1;
    case atJar: return UnJar1;
    case atTar: return UnTar1;
    case atUUE:
    case atB64: return UUDecode1;
    case atJarExe: return UnJar1;
    case atZip:
    case atZipExe:
    // A split set, read through its .zip; the parts come from beside it.
    case atZipMV: UnZip1->SetZipCmntBufSize(VirOV1->ZipCmntBufSize); return UnZip1;
    case atArc:
    case atArcExe: return UnArc1;
    case atArj:
    case atArjExe: return UnARJ1;
    case atCab:
    case atCabExe: return UnCab1;
    case atRar:
    case atRarExe: return UnRar1;
    case atAce:
    case atAceExe: return UnACE1;
    case atBh:
    case atBhExe: return UnBh1;
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe: return UnLha1;
    case atZoo: return UnZoo1;
    default: return nullptr;
    }
}

std::vector<std::string> TArchivePanel::ArchiveEntryNames() const
{
    // Any entry of the text may be the archive, not only the last one.
    std::vector<std::string> names;
    for (int i = 0; i < ListView1->Items().Count(); ++i) {
        TListItem* row = ListView1->Items()[i];
        const std::string folder = row->SubItems().Count() > 4 ? row->SubItems()[4] : std::string();
        if (VirOV1->IsArchiveExt(ExtractFileExt(row->Caption())) != -1)
            names.push_back(folder + row->Caption());
    }
    return names;
}

bool TArchivePanel::MakeDecodeFolder()
{
    // A folder of this run's own in the temporary folder: a file of the same
    // name that is already there (another program's, or an earlier run's)
    // is never replaced.
    RemoveDecodeFolder();
    std::string pattern = GetTempPathStr() + "decoded-XXXXXX";
    if (GetTempPathStr().empty() || !::mkdtemp(pattern.data())) {
        const std::string reason = std::strerror(errno);
        Application->Prompts().MessageBox("No folder could be made in the temporary folder to decode into: " + reason,
                                          Application->Title(), MB_OK | MB_ICONERROR);
        return false;
    }
    m_decodeFolder = pattern;
    return true;
}

void TArchivePanel::RemoveDecodeFolder()
{
    if (m_decodeFolder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_decodeFolder, ignored);
    m_decodeFolder.clear();
}

void TArchivePanel::DecodeUUArchive()
{
    const std::vector<std::string> archives = ArchiveEntryNames();
    if (archives.empty())
        return;
    if (Application->Prompts().MessageBox("Decode archive to a temp folder and open it?", Application->Title(),
            MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!MakeDecodeFolder())
        return;
    Panel3->SetVisible(true);
    if (Screen)
        Screen->SetCursor(TCursor::crHourGlass);
    m_busy = true;
    // The paths the decoder wrote whole, by the entry name they came from.
    std::vector<std::string> decoded;
    const TOnEnd told = UUDecode1->OnEnd;
    UUDecode1->OnEnd = [&](TObject* s, const std::string& fileName, bool crcPass) {
        if (crcPass)
            decoded.push_back(fileName);
        if (told)
            told(s, fileName, crcPass);
    };
    try {
        UUDecode1->SetArchiveFile(VirOV1->ArchiveFile());
        UUDecode1->SetExtractDir(m_decodeFolder);
        UUDecode1->FileSpec.Clear();
        for (const std::string& name : archives)
            UUDecode1->FileSpec.Add(name);
        m_failed.clear();
        m_entryReason.clear();
        UUDecode1->Extract();
        ReportFailedEntries();
        // Each decoded archive's rows go below the encoded entries, in the
        // order the text holds them; the last one listed is the one Extract
        // works on.
        for (const std::string& path : decoded) {
            if (!FileExists(path))
                continue;
            VirOV1->SetArchiveFile(path);
            VirOV1->Filename = path;
            VirOV1->Activate();
        }
    } catch (...) {
    }
    UUDecode1->OnEnd = told;
    m_busy = false;
    Panel3->SetVisible(false);
    if (Screen)
        Screen->SetCursor(TCursor::crDefault);
}

std::vector<std::string> TArchivePanel::SelectedMasks() const
{
    std::vector<std::string> masks;
    for (int i = 0; i < ListView1->Items().Count(); ++i) {
        TListItem* row = ListView1->Items()[i];
        if (!row->Selected())
            continue;
        const std::string folder = row->SubItems().Count() > 4 ? row->SubItems()[4] : std::string();
        // The folder text already ends with its separator.
        masks.push_back(folder + row->Caption());
    }
    return masks;
}

void TArchivePanel::bextractClick(TObject*)
{
    if (m_busy || VirOV1->ArchiveFile().empty())
        return;
    if (!ActiveExtractor)
        frmExtract->DirectoryListBox1->SetDirectory(ExtractFilePath(VirOV1->ArchiveFile()));
    frmExtract->RadioGroup1->SetItemIndex(ListView1->SelCount() == 0 ? 1 : 0);
    frmExtract->FormActivate(frmExtract);
    if (RunModal(frmExtract) != mrOk)
        return;
    const bool selected = frmExtract->RadioGroup1->ItemIndex() == 0;
    if (selected && ListView1->SelCount() == 0)
        return;
    TCustomDClass* x = ExtractorFor(VirOV1->ArcType);
    if (!x) {
        Application->Prompts().MessageBox("Extract not supported for this filetype", Application->Title(), MB_OK);
        return;
    }
    ActiveExtractor = x;
    x->SetArchiveFile(VirOV1->ArchiveFile());
    x->SetExtractDir(frmExtract->Edit1->Text());
    x->UseStoredDirs = frmExtract->CheckBox1->Checked();
    const int date = frmExtract->ComboBox1->ItemIndex();
    x->DateAttribute = date == 1 ? daSysDate : (date == 2 ? daMaxFileDate : daFileDate);
    x->ConfirmOverwrites = frmExtract->CheckBox2->Checked();
    if (!x->ConfirmOverwrites)
        x->OverwriteMode = omOverwrite;
    // The stored folders restored include those that hold no file, as the
    // archive keeps them.
    x->CreateStoredDirs = x->UseStoredDirs;
    Panel3->SetVisible(true);
    if (Screen)
        Screen->SetCursor(TCursor::crHourGlass);
    m_failed.clear();
    m_entryReason.clear();
    m_report = {};
    int extracted = 0;
    m_busy = true;
    m_closeWhenDone = false;
    // A cabinet's files share one compressed stream: picking some of them
    // decodes the stream up to each anyway. Yes ends the command.
    const bool declined = selected && VirOV1->ArcType == atCab &&
                          Application->Prompts().MessageBox(kCabSelectionWarning, Application->Title(),
                                                            MB_YESNO | MB_ICONWARNING) == IDYES;
    try {
        x->FileSpec.Clear();
        if (selected) {
            for (const std::string& m : SelectedMasks())
                x->FileSpec.Add(m);
        } else {
            x->FileSpec.Assign(VirOV1->FileSpec);
        }
        if (!declined) {
            m_running = x;
            // The Stop button holds the keyboard while the run goes on, so
            // Escape reaches it whatever had the focus; the focus goes back
            // afterwards.
            TWinControl* focused = m_form->ActiveControl();
            bstop->SetFocus();
            extracted = x->Extract();
            if (focused && focused->Visible() && m_form->ActiveControl() == bstop)
                focused->SetFocus();
        }
    } catch (...) {
    }
    m_running = nullptr;
    // A run the library ended for a reason of its own (a part of a set that
    // is not there) was not stopped by the user: its reason is said.
    const bool stopped = !declined && x->GetCancel() && !x->RunStopped;
    ReportFailedEntries();
    m_statusText = stopped ? "Stopped: " + IntToStr(extracted) + (extracted == 1 ? " entry" : " entries") +
                                 " extracted before the stop"
                           : DescribeExtraction(extracted);
    // Extract on an archive of nothing does nothing: it is said, not left
    // to look like an extraction that went well.
    if (!stopped && m_statusText.empty() && extracted == 0 && m_holdsNothing)
        m_statusText = "The archive holds no entries: nothing was extracted";
    m_busy = false;
    Panel3->SetVisible(false);
    if (Screen)
        Screen->SetCursor(TCursor::crDefault);
    if (m_closeWhenDone) {
        // The window was closed meanwhile: it closes now the run is over.
        m_closeWhenDone = false;
        m_form->Close();
        return;
    }
    m_form->SelectStartFolder(frmExtract->Edit1->Text());
    m_form->SetStatusPanel(3, m_statusText);
}

void TArchivePanel::StopExtraction()
{
    if (m_running)
        m_running->SetCancel(true);
}

bool TArchivePanel::StopForClose()
{
    if (!m_busy)
        return false;
    StopExtraction();
    m_closeWhenDone = true;
    return true;
}

void TArchivePanel::NoteError(const std::string& fileName, const std::string& extendedMsg, const std::string& volume,
                              int code)
{
    // The panel asks for no volume: the library reports the next volume of
    // a set that is not beside the others as the question it could not
    // ask (the handler's name). The user is told which volume is missing.
    if (code == E_REQUIREDEVENT && extendedMsg == "OnNextVolume" && !volume.empty() && !FileExists(volume)) {
        m_entryReason = "A volume of the set is missing: " + ExtractFileName(volume) + " is not there";
        if (m_report.errors++ > 0)
            return;
        m_report.firstCode = E_BROKENCHAIN;
        m_report.firstFile = fileName;
        m_report.firstText = m_entryReason;
        m_report.missingVolume = true;
        return;
    }
    // The reason an entry failed, as the box at the end tells it: the
    // message and what the library adds (never a password, and not the
    // file of a full disk, which the box names already).
    m_entryReason = LoadResString(code);
    if (!extendedMsg.empty() && code != 26517 && code != E_DISKFULL && extendedMsg != fileName)
        m_entryReason += ": " + extendedMsg;
    if (m_report.errors++ > 0)
        return;
    m_report.firstCode = code;
    m_report.firstFile = fileName;
    m_report.firstText = LoadResString(code);
    // The extended message of a password report is the password itself.
    if (!extendedMsg.empty() && code != 26517)
        m_report.firstText += ": " + extendedMsg;
}

std::string TArchivePanel::MissingLibrary(TArcType type)
{
    const bool rar = type == atRar || type == atRarExe;
    const bool cab = type == atCab || type == atCabExe;
    const bool ace = type == atAce || type == atAceExe;
    if (ace && !IsAceLibraryAvailable())
        return LoadResString(25103) + ": none is available on this system; the entries are listed but cannot be extracted";
    if (rar && !IsUNRARDLLAvailable())
        return LoadResString(25260) + ": " + UnrarLibraryRemedy() + "; the entries are listed but cannot be extracted";
    if (cab && !IsUNCABDLLAvailable())
        return LoadResString(25261) + ": " + CabinetLibraryRemedy() + "; the entries are listed but cannot be extracted";
    return {};
}

std::string TArchivePanel::DescribeListing(int rows) const
{
    // A file the program cannot read (a type, a version, headers it cannot
    // decrypt) is not damaged: it is said what it is.
    if (m_report.firstCode == E_UNSUPPORTEDTYPE || m_report.firstCode == E_UNSUPPORTEDVERSION ||
        m_report.firstCode == E_PASSWORDPROTECTED)
        return m_report.firstText;
    if (m_report.errors == 0 && m_report.readByLocalHeaders.empty())
        return {};
    const std::string found = IntToStr(rows) + (rows == 1 ? " entry" : " entries") + " found";
    // A set that lacks a volume is not damaged: the entries of the
    // volumes there are listed.
    if (m_report.missingVolume)
        return m_report.firstText + "; " + found;
    const bool ofArchive = m_report.firstFile == VirOV1->ArchiveFile();
    const std::string why = !m_report.readByLocalHeaders.empty() ? m_report.readByLocalHeaders
                            : ofArchive                            ? m_report.firstText
                                                  : ExtractFileName(m_report.firstFile) + ": " + m_report.firstText;
    return (m_report.setPartAlone ? "The split set is incomplete (" : "The archive is damaged (") + why + "); " + found;
}

std::string TArchivePanel::DescribeExtraction(int extracted) const
{
    if (m_report.errors == 0 && m_report.readByLocalHeaders.empty())
        return {};
    if (m_report.firstCode == E_UNSUPPORTEDTYPE)
        return m_report.firstText;
    std::string text = IntToStr(extracted) + (extracted == 1 ? " entry" : " entries") + " extracted; ";
    // Entries read by their local headers came out whole, but the archive
    // is damaged and others may not have been found: that is said first.
    if (!m_report.readByLocalHeaders.empty()) {
        text += (m_report.setPartAlone ? "the split set is incomplete (" : "the archive is damaged (") +
                m_report.readByLocalHeaders + ")";
        if (m_report.errors == 0)
            return text;
        text += "; ";
    }
    if (ActiveExtractor && m_report.firstFile != ActiveExtractor->ArchiveFile())
        text += ExtractFileName(m_report.firstFile) + ": ";
    text += m_report.firstText;
    if (m_report.errors > 1)
        text += "; " + IntToStr(m_report.errors - 1) + " more problem" + (m_report.errors > 2 ? "s" : "");
    return text;
}

void TArchivePanel::UnZIP1Begin(TObject*, const std::string&, int, bool&) {}

void TArchivePanel::UnZIP1End(TObject* sender, const std::string& fileName, bool crcPass)
{
    // An entry cut by a stop the user asked for is no failure to tell: the
    // status bar says that the run was stopped.
    const auto* x = dynamic_cast<TZipCommon*>(sender);
    if (!crcPass && !(x && x->GetCancel() && !x->RunStopped)) {
        // An entry the library fails without a word of its own (a password
        // known to be wrong is not asked for again) fails for the reason the
        // entry before it failed for; the first such entry failed its CRC
        // test.
        std::string reason = !m_entryReason.empty() || m_failed.empty() ? m_entryReason : m_failed.back().reason;
        if (reason.empty())
            reason = LoadResString(E_CRCERROR);
        m_failed.push_back({fileName, reason, reason.ends_with(kNoPasswordGiven)});
    }
    m_entryReason.clear();
}

void TArchivePanel::ReportFailedEntries()
{
    // A wrong password or a cancel fails every later entry the same way:
    // the entries that failed for one reason are told in one message. An
    // entry that failed alone keeps the message of its own.
    constexpr size_t kNamesShown = 5;
    std::vector<std::vector<const FailedEntry*>> groups;
    for (const FailedEntry& e : m_failed) {
        auto same = std::find_if(groups.begin(), groups.end(),
            [&e](const std::vector<const FailedEntry*>& g) { return g.front()->reason == e.reason; });
        if (same == groups.end())
            groups.push_back({&e});
        else
            same->push_back(&e);
    }
    for (const auto& group : groups) {
        std::string names;
        for (size_t i = 0; i < group.size() && i < kNamesShown; ++i)
            names += (i ? "\n" : "") + NameForMessage(group[i]->name);
        if (group.size() > kNamesShown)
            names += "\n... (" + IntToStr(static_cast<long long>(group.size())) + " files in all)";
        const std::string why = group.front()->reason;
        const char* what = group.front()->skipped ? "\nNot extracted\n\n" : "\nExtract failed\n\n";
        Application->Prompts().MessageBox(names + what + why, Application->Title(), MB_OK);
    }
    m_failed.clear();
}

void TArchivePanel::UnZIP1FileExists(TObject* sender, const std::string& fileName, std::string&, TOverwriteMode& mode)
{
    frmOverwrite->Label1->SetCaption(fileName);
    frmOverwrite->FormActivate(frmOverwrite);
    const int r = RunModal(frmOverwrite);
    auto* x = dynamic_cast<TZipCommon*>(sender);
    if (r == mrYes)
        mode = omOverwrite;
    else if (r == mrNo)
        mode = omSkip;
    else if (x)
        x->SetCancel(true);
    if (x)
        x->ConfirmOverwrites = !frmOverwrite->CheckBox1->Checked();
}

void TArchivePanel::UnZIP1Progress(TObject*, BYTE, BYTE byArchive)
{
    // The library reports every block it writes, the bar shows whole
    // percents: it is drawn when its value changes, at most 101 times a
    // run, where drawing it for every block took more time than the
    // extraction itself.
    if (ProgressBar2->Position() == byArchive)
        return;
    ProgressBar2->SetPosition(byArchive);
    ProgressBar2->Repaint();
}

void TArchivePanel::UnZIP1GetPassword(TObject*, const std::string&, std::string& password, bool& tryAgain)
{
    if (!Application->Prompts().PasswordQuery("Encrypted file...", "Enter password", password))
        tryAgain = false;
}

// ---- the viewer ---------------------------------------------------------------------------

void TForm1::ViewArchive()
{
    if (!ArchivePanel)
        ArchivePanel = new TArchivePanel(this, pcontent);
    ArchivePanel->PanelZip->BringToFront();
    const bool listed = FileExists(CurrentFile);
    if (listed)
        ArchivePanel->ListArchive(CurrentFile);
    ShowFileInfo(CurrentFile);
    if (listed)
        SetStatusPanel(3, ArchivePanel->StatusText());
}
