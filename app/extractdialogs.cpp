/*
 * Builds the archive panel's two dialogs in code: each control is placed at fixed pixel bounds and
 * its events are bound to the form's handlers. In TfrmExtract, Edit1 and the folder list stay in
 * step. A change in the list rewrites Edit1, and the Extract button makes a typed folder that is
 * missing (once the user agrees) before closing with mrOk. The "Selected Files" choice falls back
 * to "All Files" whenever SourceList has no selected rows. TfrmOverwrite closes through its
 * buttons' modal results and clears "Don't ask again" on each showing, so a tick holds for one
 * question only.
 */
#include "extractdialogs.h"

#include "gui/comctrls.h"

#include "rtl/sysutils.h"

namespace {

// Creates a control owned by the form, names, captions and sizes it, then parents it to the form;
// each constructor uses the returned pointer to fill the member of the same name.
template <typename T> T* Place(TForm* form, const std::string& name, const std::string& caption, int left, int top,
    int width, int height)
{
    auto* c = new T(form);
    c->SetName(name);
    c->SetCaption(caption);
    c->SetBounds(left, top, width, height);
    c->SetParent(form);
    return c;
}

}  // namespace

TfrmExtract::TfrmExtract(TComponent* owner) : TForm(owner)
{
    SetName("frmExtract");
    SetCaption("Extract");
    Position = TPosition::poScreenCenter;
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetClientSize(520, 412);
    Label1 = Place<TLabel>(this, "Label1", "Extract &To:", 8, 8, 200, 16);
    Edit1 = Place<TEdit>(this, "Edit1", "", 8, 26, 504, 24);
    Label2 = Place<TLabel>(this, "Label2", "Select Folder:", 8, 58, 200, 16);
    DirectoryListBox1 = Place<TDirectoryListBox>(this, "DirectoryListBox1", "", 8, 76, 250, 188);
    DriveComboBox1 = Place<TDriveComboBox>(this, "DriveComboBox1", "", 8, 270, 250, 24);
    FileListBox1 = Place<TFileListBox>(this, "FileListBox1", "", 266, 76, 246, 218);
    FileListBox1->SetFileType(ftReadOnly | ftHidden | ftArchive | ftNormal);
    // Chains the three file controls: a drive picked in the combo moves the folder list, whose
    // folder in turn decides what the file list shows.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    RadioGroup1 = Place<TRadioGroup>(this, "RadioGroup1", "Extract", 8, 304, 250, 64);
    RadioGroup1->AddItem("&Selected Files");
    RadioGroup1->AddItem("&All Files");
    CheckBox1 = Place<TCheckBox>(this, "CheckBox1", "&Restore Original Folders", 266, 304, 246, 20);
    CheckBox1->SetChecked(true);
    Label3 = Place<TLabel>(this, "Label3", "DateAttribute:", 266, 332, 100, 16);
    ComboBox1 = Place<TComboBox>(this, "ComboBox1", "", 370, 328, 142, 24);
    ComboBox1->AddItem("FileDate");
    ComboBox1->AddItem("SystemDate");
    ComboBox1->AddItem("MaxFileDate");
    CheckBox2 = Place<TCheckBox>(this, "CheckBox2", "&Confirm file overwrites", 266, 356, 246, 20);
    CheckBox2->SetChecked(true);
    BitBtn1 = Place<TButton>(this, "BitBtn1", "&Extract", 266, 378, 78, 28);
    BitBtn1->SetDefault(true);
    BitBtn2 = Place<TButton>(this, "BitBtn2", "Cancel", 350, 378, 78, 28);
    BitBtn2->Cancel = true;
    Button3 = Place<TButton>(this, "Button3", "&New Folder", 434, 378, 78, 28);
    Button3->SetHint("Create new folder");

    DirectoryListBox1->OnChange = [this](TObject* s) { DirectoryListBox1Change(s); };
    RadioGroup1->OnChange = [this](TObject* s) { RadioGroup1Click(s); };
    BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
    BitBtn2->OnClick = [this](TObject* s) { BitBtn2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    // No event calls FormCreate, so the constructor runs it itself; it selects "FileDate", item 0
    // of ComboBox1.
    FormCreate(this);
}

// A missing SourceList counts as no selection, which forces "All Files".
int TfrmExtract::SelectedRows() const { return SourceList ? SourceList->SelCount() : 0; }

void TfrmExtract::FormCreate(TObject*) { ComboBox1->SetItemIndex(0); }

void TfrmExtract::FormActivate(TObject*)
{
    // The folder is read again each time the dialog shows: an extraction
    // into it, or another program, may have changed it since. A folder that
    // is gone gives way to the nearest one above it that is still there.
    std::string folder = DirectoryListBox1->Directory();
    // Climbs one level per pass: "/home/u/gone/sub" that is gone becomes "/home/u/gone", then
    // "/home/u". The loop also stops at "/" or an empty string, so it ends even when no folder can
    // be set.
    while (!folder.empty() && !DirectoryListBox1->SetDirectory(folder) && folder != "/")
        folder = ExtractFileDir(folder);
    // Item 0 is "Selected Files" and item 1 is "All Files": with nothing selected, all files are
    // offered.
    RadioGroup1->SetItemIndex(SelectedRows() == 0 ? 1 : 0);
    Edit1->SetText(DirectoryListBox1->Directory());
    Edit1->SelectAll();
    Edit1->SetFocus();
}

void TfrmExtract::DirectoryListBox1Change(TObject*)
{
    const std::string dir = DirectoryListBox1->Directory();
    Edit1->SetText(dir);
    // The drive box shows the mount that holds the folder, wherever the
    // folder came from; only showing it must not open the mount's root.
    DriveComboBox1->SetDirList(nullptr);
    DriveComboBox1->SetDrive(dir);
    DriveComboBox1->SetDirList(DirectoryListBox1);
}

void TfrmExtract::RadioGroup1Click(TObject*)
{
    // Choosing "Selected Files" with no rows selected snaps the choice back to "All Files".
    if (RadioGroup1->ItemIndex() == 0 && SelectedRows() == 0)
        RadioGroup1->SetItemIndex(1);
}

void TfrmExtract::BitBtn1Click(TObject*)
{
    const std::string dir = Edit1->Text();
    // An empty target leaves the dialog open without a message.
    if (dir.empty())
        return;
    // A folder that is not there yet is made, with every level above it
    // that is missing, once the user agrees.
    if (!DirectoryExists(dir)) {
        if (FileExists(dir)) {
            Application->Prompts().MessageBox(dir + " is a file, not a folder.", Application->Title(), MB_OK);
            Edit1->SetFocus();
            return;
        }
        if (Application->Prompts().MessageBox("The folder " + dir + " does not exist.\nCreate it?", Application->Title(),
                                              MB_YESNO | MB_ICONQUESTION) != IDYES) {
            Edit1->SetFocus();
            return;
        }
        // The folder is tested again after ForceDirectories, and the system's last error gives the
        // reason in the message.
        if (!ForceDirectories(dir) || !DirectoryExists(dir)) {
            Application->Prompts().MessageBox("The folder " + dir + " cannot be created: " + SysErrorMessage(GetLastError()),
                                              Application->Title(), MB_OK);
            Edit1->SetFocus();
            return;
        }
    }
    // The list moves to the accepted folder, so the next FormActivate starts from it.
    DirectoryListBox1->SetDirectory(dir);
    SetModalResult(mrOk);
}

void TfrmExtract::BitBtn2Click(TObject*) { SetModalResult(mrCancel); }

void TfrmExtract::Button3Click(TObject*)
{
    std::string name = "NewFolder";
    if (!Application->Prompts().InputQuery("Create New Folder", "New folder name:", name) || name.empty())
        return;
    const std::string base = IncludeTrailingPathDelimiter(DirectoryListBox1->Directory()) + name;
    std::string tried = base;
    // Suffixes count up until a name is free of both folders and files: "NewFolder", then
    // "NewFolder1", "NewFolder2" and so on.
    for (int i = 1; DirectoryExists(tried) || FileExists(tried); ++i)
        tried = base + IntToStr(i);
    ForceDirectories(tried);
    DirectoryListBox1->SetDirectory(tried);
}

TfrmOverwrite::TfrmOverwrite(TComponent* owner) : TForm(owner)
{
    SetName("frmOverwrite");
    SetCaption("Confirm file overwrite...");
    Position = TPosition::poScreenCenter;
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetClientSize(380, 130);
    Label1 = Place<TLabel>(this, "Label1", "", 8, 8, 364, 48);
    Label1->SetShowAccelChar(false);  // a file name, shown as it is
    Label1->SetWordWrap(true);
    Yes = Place<TButton>(this, "Yes", "&Yes", 110, 90, 75, 28);
    // These modal results close the dialog with mrYes or mrNo without click handlers.
    Yes->ModalResult = mrYes;
    No = Place<TButton>(this, "No", "&No", 195, 90, 75, 28);
    No->ModalResult = mrNo;
    // Return keeps the file that is there.
    No->SetDefault(true);
    CheckBox1 = Place<TCheckBox>(this, "CheckBox1", "Don't ask again", 8, 62, 200, 20);
    // The box has no Cancel button: Escape closes it as its close box does,
    // which stops the extraction.
    OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) {
        // Only a plain Escape closes; the key is zeroed so nothing else handles it.
        if (key == VK_ESCAPE && !(shift & (ssShift | ssAlt | ssCtrl))) {
            key = 0;
            Close();
        }
    };
    OnActivate = [this](TObject* s) { FormActivate(s); };
}

void TfrmOverwrite::FormActivate(TObject*)
{
    // Cleared on every showing, so a tick from an earlier question does not carry into this one.
    CheckBox1->SetChecked(false);
    // The focused button is the one Return clicks.
    No->SetFocus();
}
