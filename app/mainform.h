// The main window: folder tree, the three file lists, the preview area,
// menus, tool bar and status bar.
#pragma once

#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/finddialog.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"

#include "tools/mainwindow.h"

#include "shell/ptshcontrols.h"

#include "rtl/filestate.h"
#include "gui/filewatch.h"
#include "gui/memo.h"
#include "gui/richedit.h"
#include "gui/textview.h"
#include "gui/writetarget.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class TZURadUvudodEx;
struct TShownDocument;
class TImage;
class TScrollBox;
class TArchivePanel;
class TCppWebBrowser;
class TPdfViewerOcx;
class TShockwaveFlash;
class TRealAudio;
class TMediaPlayer;
class TMediaOpening;
class TOleContainer;
class TLabel;
class TPictureDecoder;
class TPageSave;
struct TDecodedPicture;

class TForm1 : public TForm, public TMainWindowServices {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    // Form components.
    TMainMenu* MainMenu1;
    TMenuItem *File1, *Normal1, *Ascii1, *Hex1, *Previousfile1, *Nextfile1, *Exit1;
    TMenuItem *View1, *viewSB, *menuVV1, *menuVV2, *menuVV3, *menuVV4, *ShowFileListsGrids1;
    TMenuItem* menuV[6];
    TMenuItem *Config1, *config2;
    TMenuItem *Music1, *ModifyPlayList1, *PlayAPlaylist1, *Stopplay1;
    TMenuItem *Tools1, *Searchfiles1, *Copysearchedfilestonewfolder1, *Asciitable1, *ExtracttextfromPDF1,
        *FileNamemanager1, *ConvertWAVtoMP31, *SaveafileasHEXmode1;
    TMenuItem *Folders1, *Addcurrentfoldertofolderlist1, *EditFolderList1;
    TMenuItem *Help1, *Userguide1, *OnlineHelp1, *Gotothehomepage1, *Emailtome1, *About1;
    TPopupMenu *PopupLayout, *PopupViewType, *PopupPlaylist;
    TMenuItem* menuL[6];
    TMenuItem* menuPP[4];

    TToolBar* ToolBar1;
    TComboBox* filter;
    TToolButton *layout, *up, *searchfiles, *bviewtype, *bnext, *bprev, *bnormal, *bascii, *bhex, *playlist, *stop;
    TStatusBar* StatusBar1;
    TPanel *PanelContent, *PanelLeft, *PanelRight, *PanelRightTop, *pcontent, *PanelBlank;
    TSplitter *Splitter1, *Splitter2, *Splitter3;
    TPTShellTree* tree = nullptr;
    TPageControl* PageControl1;
    TTabSheet *TabSheet1, *TabSheet2, *TabSheet3;
    TToolBar *tbdiskfiles, *ToolBar4, *tbselectedfiles;
    TPTShellList* list = nullptr;
    TListView *slist, *selectedlist;
    TTimer* Timer1;

    // Buttons of the file-list tabs.
    TToolButton *ToolButton44, *ToolButton7, *ToolButton28, *ToolButton29, *ToolButton33, *ToolButton24;
    TToolButton *ToolButton40, *ToolButton27, *ToolButton25, *ToolButton26;
    TToolButton *ToolButton42, *ToolButton8, *ToolButton9, *ToolButton10, *ToolButton31;

    // The text, rich-text, hex and executable-header panels.
    TPanel *PanelRichedit, *PanelRtf, *PanelHex, *PanelPe;
    TToolBar *tbrichedit, *tbrtf, *tbhex, *tbpe;
    TMemo* richedit;
    // The text view of files of kLargeTextBytes and more, read in the
    // background and shown as far as read; it takes richedit's place.
    TTextFileView* textview;
    TRichEdit* RichEditRtf;
    TZURadUvudodEx* hexedit;
    TMemo* RichEditPe;
    TToolButton* utf8;
    TPopupMenu *PopupMenuRichedit, *PopupMenuRtf, *PopupMenuHex;
    TMenuItem *Save1, *SaveAS1, *Font2, *Wrap2, *Find2, *FindAgain2, *SelectAll3;
    TMenuItem *Save3, *SaveAs3, *SelectAll4, *Wrap3;
    TMenuItem *Save4, *SaveAs4, *SaveHex4;
    // The shared save dialog: each command sets what it needs, the rest
    // keeps the previous command's values.
    TFileDialogRequest sd;
    // The find dialog of the text view: not modal, closed after each search.
    TFindDialog* FindDialog1;

    // Window state.
    std::string CurrentFile;
    std::string BaseCaption;
    std::uint8_t ViewMode = 0;
    bool SaveRecent = false;
    bool ShowGrid = false;
    std::unique_ptr<TStringList> RecentFiles;
    bool SearchSwitchedTab = false;
    int PlayingKind = 0;
    std::unique_ptr<TStringList> PlaylistFiles;
    int PlaylistIndex = 0;
    bool PlaylistSkip = false;
    // Entries in a row that could not be played, and why the last could not.
    int PlaylistMisses = 0;
    std::string PlaylistMissReason;
    int ZoomIndex = -1;

    // The image pane (imagepane.cpp).
    TPanel* PanelImg;
    TToolBar* tbimg;
    TScrollBox* sboximg;
    TImage* img;
    TPopupMenu* PopupMenuImg;
    TMenuItem *ActualSize1, *AutoBestfit1, *SetWallPaper1, *Centered1, *Tiled1, *Streched1, *SaveasaJPEG1,
        *SaveasaBMP1;
    TToolButton *leftrightmirror, *updownmirror, *rotateleft, *rorate, *zoomin, *zoomout, *ToolButton39,
        *ToolButton35, *ToolButton36;
    TEdit* EditPage;
    // "Loading..." over the pane while a picture is being decoded.
    TLabel* ImageLoading;
    // Kind of the image shown: 1 GIF, 2 JPEG, 3 BMP, 4 PNG through the
    // stand-alone loader, 5 ICO, 6 WMF/EMF, 8 TIFF with pages, 9 any other
    // format of the image classes.
    int ImageKind = 0;
    // The class library's pixel-format code of the shown bitmap (BMP and
    // JPEG loads).
    std::uint8_t PixelFormatCode = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
    float ZoomFactor = 1.0f;
    int TiffPage = 0;
    int TiffPageCount = 0;
    int DragStartX = 0;
    int DragStartY = 0;

    // Lifecycle.
    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);

    void SetListStyle(int style);
    void SetLayout(int layoutIndex);
    void SetStatusPanel(int index, const std::string& text);
    void ShowStatusMessage(const std::string& text);
    void ShowFileInfo(const std::string& path);

    void AddRecentFile(const std::string& path);
    void BuildHistoryMenu();
    void LoadRecentList();
    void SaveRecentList();
    void HistoryFileClick(TObject* sender);
    // Preview dispatch.
    void OpenFilePath(const std::string& path);
    bool SelectDiskListRow(const std::string& path);
    void listSelectItem(TObject* sender, TListItem* item, bool selected);
    void slistSelectItem(TObject* sender, TListItem* item, bool selected);
    void selectedlistSelectItem(TObject* sender, TListItem* item, bool selected);
    void SetViewMode(int mode);
    void bnormalClick(TObject* sender);
    void basciiClick(TObject* sender);
    void bhexClick(TObject* sender);
    void ViewCurrentFile();
    // Shows one of the program's own files (the help page, the ASCII table)
    // in the viewer of its kind whatever the view mode, as the preview shows
    // a chosen file, without taking it into the recent files.
    void ViewProgramFile(const std::string& path);
    // The view of CurrentFile in a view mode (0 by its kind, 1 as text, 2
    // in hex), after what the view before it leaves behind is ended; false
    // when the file is gone.
    bool ShowCurrentFile(int mode);
    void ViewByExtension();
    void ViewUnknownFile();
    // The preview shows nothing (the blank panel in front) and the status
    // bar says why.
    void ShowNoPreview(const std::string& message);
    // The preview of a viewer that failed with the error: nothing shown, and
    // the status bar says why (a picture's reader gives its reason).
    void ShowViewFailure(const std::exception_ptr& error);
    // Clears the preview when the current file was deleted or moved away.
    void ForgetVanishedCurrentFile();
    // A picture or PDF document on view changed on the disk: said in the
    // status bar, as long as it stays on view.
    void ShownFileChanged(TShownFileChange change);
    // Says again what ShownFileChanged said, after a view that ends late (a
    // picture decoded, a document opened) wrote the status bar over it.
    void RepeatShownFileChange();

    // Viewers.
    void ViewText();
    // The text view's reading ended, or the file changed under it.
    void textviewStateChange(TObject* sender);
    // Empties the large text view, so that the memory of a large file goes
    // when another file is shown.
    void ReleaseLargeText();
    void ViewAscii();
    // Starts reading the current file into the rich-text view, which shows
    // it once it is read (the window answers meanwhile).
    void ViewRtf();
    // Ends a read of the rich-text view still running.
    void AbandonRtfLoad();
    void ViewHex();
    // Typing in the text, rich-text or hex view that is not saved yet is
    // saved or dropped, as the user answers "Save changes to ...?", before
    // anything replaces it; false when the user cancelled or the save did
    // not happen (refused, declined or failed, which is shown): the typing
    // and its file stay, shown again. Nothing is asked once the program is
    // ending (a termination signal): nothing is written then.
    bool ConfirmViewChanges();
    bool ConfirmHexChanges();
    // After the question was cancelled or the save failed: the edited file
    // is the current file again, shown in hex mode and chosen in the list.
    void KeepHexEdits();
    // The view that shows the current file in the view mode holds typing not
    // saved yet: choosing the file again leaves that view as it is.
    bool ShownViewHasEdits() const;
    void ViewPeInfo();
    void ViewHtml();
    void ViewOleDocument();
    // A conversion of the OLE container that failed after it started.
    void OleObjectError(const EOleSysError& error);
    // Ends a conversion of a document other than the one about to be viewed.
    void EndOtherOleConversion();
    // Starts decoding the current file as a picture of the kind; the pane
    // shows it when the decode ends (ShowDecodedPicture).
    void LoadImage(int imageKind, int page, int formatId);
    // Waits for the picture being decoded and shows it now (tests, and
    // whoever needs the picture at once).
    void FinishPictureDecode();
    // A picture is being decoded for the pane.
    bool PictureDecoding() const;
    // Drops the picture being decoded: another view takes the pane's place.
    void AbandonPictureDecode();
    // The pages being saved (ToolButton39): waits for the end of the save
    // and its report (tests); stops it, reporting nothing (the window's
    // close).
    void FinishPageSave();
    void StopPageSave();
    // The last save of pages, running or ended; null before the first.
    TPageSave* PageSave() const { return m_pageSave.get(); }
    void ZoomImage(int direction);
    void FindZoomIndex(int direction, float factor);
    void RotateImage(int direction);
    void RotateImageFast(int format, int direction);
    void TransformImageByPixels(int operation);
    void rotateleftClick(TObject* sender);
    void rorateClick(TObject* sender);
    void Rotate1Click(TObject* sender);
    void updownmirrorClick(TObject* sender);
    void leftrightmirrorClick(TObject* sender);
    void zoominClick(TObject* sender);
    void zoomoutClick(TObject* sender);
    void AutoBestfit1Click(TObject* sender);
    void ActualSize1Click(TObject* sender);
    void ToolButton35Click(TObject* sender);
    void ToolButton36Click(TObject* sender);
    void ToolButton39Click(TObject* sender);
    void imgMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void imgMouseMove(TObject* sender, TShiftState shift, int x, int y);
    void SaveasaJPEG1Click(TObject* sender);
    void SaveasaBMP1Click(TObject* sender);
    void Centered1Click(TObject* sender);
    void Tiled1Click(TObject* sender);
    void Streched1Click(TObject* sender);
    void ViewPdf();
    void ViewFlash();
    void PlayMedia(const std::string& extension);
    // A player's file loads on while the window goes on: the media
    // player's for the file on view (a video goes to its window once
    // loaded) or for a playlist's entry, the RealAudio control's for a
    // RealAudio or RealMedia file on view. The load's end, and a wait the
    // player explains (a sound server that does not answer), reach the
    // window through the player's events, the player as their sender.
    enum class TMediaOpenFor { Nothing, View, ViewVideo, Playlist, RealView };
    TMediaOpenFor MediaOpenFor = TMediaOpenFor::Nothing;
    void MediaOpened(TObject* player);
    void MediaOpenWaits(TObject* player);
    void MediaOpenFailed(TMediaOpenFor openFor, const std::string& reason);
    void StartMediaView(TMediaOpenFor openFor);
    // Starts the media player's load of its file, for the file on view or
    // a playlist's entry; a load that cannot start is said, and false.
    bool OpenMediaFor(TMediaOpenFor openFor);
    // The file on view has loaded in the player, or loads on (opening):
    // then the window says so, of a video or a sound.
    void FollowMediaOpen(TObject* player, bool opening, bool video);
    // Whether the load the window waits for is the player's.
    bool MediaOpenIsOf(TObject* player) const;
    // The load of the player that sent a load's event.
    const TMediaOpening& OpeningOf(TObject* player) const;
    // Gives up a load for the file on view (another file is chosen).
    void AbandonMediaOpen();
    void ViewRealAudio();
    // A player's file failed while it played: says so with the player's
    // reason, and leaves the stop controls to a playlist that goes on.
    void PlaybackFailed(const std::string& path, const std::string& reason);
    // A player's file played to its end short of the length it states:
    // says so with the player's words on where it ended, as a failure is
    // said.
    void PlaybackEndedShort(const std::string& path, const std::string& message);
    // A player's file played to its end, whole or short: the stop
    // controls turn off unless a playlist goes on.
    void PlaybackEnded();
    // Says how a player's file stopped, naming it unless it is the one on
    // view and played alone.
    void SayPlaybackEnd(const std::string& path, const std::string& message);
    void ViewArchive();
    // The archive panel, made by the first archive shown.
    TArchivePanel* ArchivePanel = nullptr;

    // The web-page, PDF, Flash, RealAudio, media and OLE panels and the
    // players (playerpanels.cpp, players.cpp, pdfpanel.cpp).
    TPanel *Panelbs, *PanelPdf, *PanelPdf2, *PanelFlash, *Panel1;
    TScrollBox *ScrollBoxReal, *ScrollAvi, *sbox;
    TCppWebBrowser* bs;
    TPdfViewerOcx* pv;
    TToolBar* tbpdf;
    TEdit* Edit2;
    TStatusBar* sbpdf;
    TPopupMenu* PopupMenuPdf;
    TToolButton *ToolButton14, *ToolButton15, *ToolButton3, *ToolButton11, *ToolButton12, *ToolButton13,
        *ToolButton16, *ToolButton17, *ToolButton19, *ToolButton23, *ToolButton46, *ToolButton18, *ToolButton20;
    TMenuItem *Rotate2, *Rotate901, *Rotate1801, *Norotate1, *SelectAll2, *Copy2, *Clearselect1,
        *Clearfindresult1, *Print1, *ExtracttextfromPDF2;
    // Made by the first Flash file shown; on Linux making it fails.
    TShockwaveFlash* flash = nullptr;
    TRealAudio* real;
    TMediaPlayer* mp;
    TOleContainer* ole;
    void CreatePlayerPanels();
    void stopClick(TObject* sender);
    void Stopplay1Click(TObject* sender);
    void ShowPdfStatus();
    // Opens the PDF file on the control's worker and shows it when it comes,
    // asking for a password (again while a wrong one is given).
    void OpenPdf(const std::string& path, const std::string& password, bool passwordGiven);
    void PdfOpened(const std::string& path, bool passwordGiven, int result);
    // The document on view changed on the disk: said in the status bar.
    void PdfFileChanged();
    // Drops a PDF file being opened (another file was chosen).
    void AbandonPdfOpen();
    // Tests: waits for the PDF file being opened and shows it now.
    void FinishPdfOpen();
    void ToolButton14Click(TObject* sender);
    void ToolButton15Click(TObject* sender);
    void ToolButton3Click(TObject* sender);
    void ToolButton11Click(TObject* sender);
    void ToolButton12Click(TObject* sender);
    void ToolButton13Click(TObject* sender);
    void ToolButton16Click(TObject* sender);
    void ToolButton17Click(TObject* sender);
    void ToolButton19Click(TObject* sender);
    void ToolButton23Click(TObject* sender);
    void ToolButton46Click(TObject* sender);
    void ToolButton18Click(TObject* sender);
    void ToolButton20Click(TObject* sender);
    void Rotate2Click(TObject* sender);
    void Rotate901Click(TObject* sender);
    void Rotate1801Click(TObject* sender);
    void Norotate1Click(TObject* sender);
    void SelectAll2Click(TObject* sender);
    void Copy2Click(TObject* sender);
    void Clearselect1Click(TObject* sender);
    void Clearfindresult1Click(TObject* sender);
    void Print1Click(TObject* sender);
    // The PDF text window, for a document that may be copied.
    void ExtracttextfromPDF2Click(TObject* sender);
    void ExtracttextfromPDF1Click(TObject* sender);
    // Playlists (playlists.cpp).
    void PlaylistMenuClick(TObject* sender);
    void PlayListEntry(const std::string& path);
    void Timer1Timer(TObject* sender);
    // An entry that cannot be played: the status bar says why; once every
    // entry of the list in a row could not be played, the list stops and a
    // message says why.
    void PlaylistEntryMissed(const std::string& path, const std::string& reason);

    // Text panel.
    void richeditSelectionChange(TObject* sender);
    void utf8Click(TObject* sender);
    void Save1Click(TObject* sender);
    void SaveAS1Click(TObject* sender);
    void Font2Click(TObject* sender);
    void Wrap2Click(TObject* sender);
    void Find2Click(TObject* sender);
    void FindAgain2Click(TObject* sender);
    void FindDialog1Find(TObject* sender);
    void SelectAll3Click(TObject* sender);
    // Rich-text panel.
    void Save3Click(TObject* sender);
    void SaveAs3Click(TObject* sender);
    void SelectAll4Click(TObject* sender);
    void Wrap3Click(TObject* sender);
    // Hex panel.
    void Save4Click(TObject* sender);
    void SaveAs4Click(TObject* sender);
    void SaveafileasHEXmode1Click(TObject* sender);
    // Header report.
    void ToolButton59Click(TObject* sender);
    void ToolButton58Click(TObject* sender);

    // Commands of the main window.
    void bnextClick(TObject* sender);
    void bprevClick(TObject* sender);
    void upClick(TObject* sender);
    void treeChange(TObject* sender);
    void treeClick(TObject* sender);
    void ToolButton7Click(TObject* sender);
    void ToolButton28Click(TObject* sender);
    void ToolButton29Click(TObject* sender);
    void ToolButton33Click(TObject* sender);
    void ToolButton24Click(TObject* sender);
    void FolderListMenuClick(TObject* sender);
    void Addcurrentfoldertofolderlist1Click(TObject* sender);
    void Asciitable1Click(TObject* sender);
    // The file search window (shown, not modal) and the renamer (modal).
    void Searchfiles1Click(TObject* sender);
    void searchfilesClick(TObject* sender);
    void FileNamemanager1Click(TObject* sender);
    void ConvertWAVtoMP31Click(TObject* sender);
    void Userguide1Click(TObject* sender);
    // The shell's "open" on a file or link; a failure is said in the status bar.
    void OpenWithShell(const std::string& target);
    // The same on one of the program's own files, which is said to be missing
    // when it is; where no program of the desktop opens it, the preview's
    // own viewer shows it.
    void OpenProgramFile(const std::string& relative);
    // A call that a helper thread may make: it runs later on the window's
    // thread, and not at all when the window is gone by then.
    std::function<void()> LaterOnWindow(std::function<void()> call);

    // The path of the "Disk Files" list's selected file, "" when none; and
    // the folder selected in the tree.
    std::string DiskListSelectedPath() const;
    std::string TreeSelectedPath() const;

    void BuildPlaylistMenus() override;
    void BuildFolderListMenu() override;
    TListView& FoundFilesList() override;
    void BeginFoundFilesSearch() override;
    void EndFoundFilesSearch() override;
    std::string CurrentFileName() const override { return CurrentFile; }
    std::string CurrentFolderName() const override { return TreeSelectedPath(); }

    void About1Click(TObject* sender);
    void config2Click(TObject* sender);
    void ModifyPlayList1Click(TObject* sender);
    void EditFolderList1Click(TObject* sender);
    void viewSBClick(TObject* sender);
    void ShowFileListsGrids1Click(TObject* sender);
    void filterChange(TObject* sender);
    // Selects filter box item i and applies its mask to the file list.
    void SelectFilter(int index);

    // The command line's file, when one was given (first showing, step 12).
    std::string CommandLineFile;
    bool HasCommandLineFile = false;

    // The splash window that the first showing closes.
    TForm* Splash = nullptr;

    const TStringList& FilterList() const { return m_filterList; }
    int ListStyle() const { return m_listStyle; }
    int LayoutIndex() const { return m_layoutIndex; }
    // The mask the file list filters by.
    const std::string& FileFilterMask() const { return m_fileFilter; }

    // The folder tree and file list of the "Disk Files" tab.
    void CreateShellTree();
    void CreateShellList();
    void SelectStartFolder(const std::string& folder);
    void ApplyFileFilter(const std::string& mask);
    int FileListCount() const;
    // Panel 6: the number of files listed; panel 0 why the folder could not
    // be read, when it could not.
    void ShowFileListState();

private:
    // What panel 0 says of the folder that could not be read, "" when none.
    std::string m_folderError;
    void CreateComponents();
    void CreateMenus();
    void CreateToolBar();
    void CreateFileLists();
    void CreateViewerPanels();
    void CreateImagePanel();
    // Lays the image control out at the current zoom factor, centred, with
    // the hand cursor when it overflows the pane.
    void LayoutZoomedImage();
    // Panel 4: the picture's width and height as it stands (after any turn).
    void ShowImageSize();
    // The decoded picture (or its failure) reaches the pane.
    void ShowDecodedPicture(TDecodedPicture& decoded);
    // The commands that act on the shown picture answer only while there
    // is one.
    void EnableImageCommands(bool enabled);
    // Starts the decode of a picture for the pane (LoadImage without
    // forgetting the pages of the TIFF file shown).
    void StartImageLoad(int kind, int page, int formatId);
    // "Loading..." over the pane, with the page under way of a TIFF file.
    void ShowLoadingNote();
    void PlaceLoadingNote();
    // The page buttons: a page further on or back, or, while the first page
    // of a file loads, a step taken once it has come.
    void StepTiffPage(int direction);
    // TiffPageCount is that of the file shown (its first page has come).
    bool m_tiffPagesKnown = false;
    // Pages to step on from the page loading once it has come.
    int m_queuedPageSteps = 0;
    // The scale that fits the picture into the pane, 1 at most.
    float FitFactor() const;
    // Ticks the layout item that tells how the picture is laid out now.
    void TickImageLayout();
    // Lays a turned or mirrored picture out: fitted again, or at its zoom.
    void LayoutTransformedImage();
    // The layout chosen in the pane's menu: fitted to the pane (Best fit) or
    // at actual size; a zoom step leaves it for the next picture.
    bool m_fitImage = true;
    std::unique_ptr<TPictureDecoder> m_pictureDecoder;
    // The TIFF file shown, kept open for "Save pages" (empty otherwise).
    std::shared_ptr<TShownDocument> m_shownTiff;
    // The last "Save pages to files", running or ended.
    std::unique_ptr<TPageSave> m_pageSave;
    // Held while the window lives, for LaterOnWindow.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    void CreateFileListButtons();
    void CreateToolsAndHelpMenus();
    void FileListSelectItem(TListView* view, bool selected);
    void StepFile(int direction);
    // Runs the shared save dialog; true with the chosen path when confirmed.
    bool ExecuteSaveDialog(std::string& chosen);
    // The shared save dialog for a command that writes the chosen file: a
    // file that is there is replaced only when the user says so (No shows
    // the dialog again). True with target holding the file to write.
    bool ExecuteSaveDialog(TWriteTarget& target);
    // Whether the file the text (or rich-text) view was loaded from may be
    // replaced by the view's contents; asks when the view is not the file
    // exactly as it is on disk, and refuses (saying refusal) when a refusal
    // is given.
    bool MayReplaceWithView(const std::string& target, const std::string& viewFile, bool viewExact,
        const std::string& loss, const char* refusal);
    // Asks for the target of a view's "Save as", with the same checks when the
    // target is the current file.
    bool ChooseSaveAsTarget(const std::string& viewFile, bool viewExact, const std::string& viewName,
        const std::string& loss, const char* refusal, TWriteTarget& target);
    // Why the text view may not be written over its file, nullptr when it may.
    const char* TextViewRefusal() const;
    // The view holds the current file; otherwise says so and answers false.
    bool ViewShowsCurrentFile(const std::string& viewFile, const std::string& viewName);
    // Writes the text (rich-text) view over the file it was loaded from,
    // after the checks and questions of Save; true when written.
    bool SaveTextView();
    bool SaveRtfView();
    bool TextViewModified() const;
    bool RtfViewModified() const;
    // "Save changes to <file>?": Yes runs save (true when it wrote), No runs
    // drop, and Cancel or a save that did not happen runs keep; true when
    // the view may be left.
    bool ConfirmChanges(const std::string& file, const std::function<bool()>& save, const std::function<void()>& drop,
        const std::function<void()>& keep);
    // The edited file is the current file again, shown in the view mode it
    // was shown in (its panel in front) and chosen in the list.
    void KeepViewEdits(TWinControl* panel, int mode);
    // What every save and copy command sets: title, filter, filter index 1 and
    // the current file's folder.
    void PrepareSaveDialog(const std::string& title, const std::string& filter);
    std::string TextViewContents() const;
    // Shows one of the two text views in the text panel.
    void ShowLargeTextView(bool large);
    // The large text view holds the whole file, so that it may be saved;
    // otherwise says why not and answers false.
    bool LargeTextComplete(const char* caption);
    // Views a file of kLargeTextBytes or more in the large text view.
    void ViewLargeText();
    // The view mode the preview shows the current file in (ViewMode, or 0
    // for the program's own files), and the one the text view was loaded in.
    int m_previewMode = 0;
    // Watches the picture or PDF document on view for changes on the disk;
    // what was said of the change, while the view lasts.
    TFileWatch m_shownFileWatch;
    std::string m_shownFileChange;
    int m_textMode = 0;
    TListView* CreateFileListView(TTabSheet* sheet);
    void FirstShowSteps();
    void RebuildPlaylistMenu(TMenuItem* root, const TStringList& index);
    // The stop button and the Music menu's "Stop play".
    void SetStopControls(bool enabled);

    TStringList m_filterList;
    bool m_filterListCreated = false;
    int m_listStyle = 0;
    int m_layoutIndex = 0;
    std::string m_fileFilter;

    // What the text view holds: the file it was loaded from, whether the
    // view shows that file's bytes exactly, and its line break.
    std::string m_textFile;
    bool m_textExact = false;
    // The shown text file as it was when the view read it or last saved it.
    TFileState m_textFileState;
    // Some bytes of the file are shown as stand-in characters.
    bool m_textStandIns = false;
    std::string m_textLineBreak = "\r\n";
    bool m_textFinalBreak = true;
    // The text is in the large text view.
    bool m_textLarge = false;
    // What the rich-text view holds, and what of that file saving would
    // drop (TRtfLoss bits: pictures, objects, fields, ..., or plain text
    // turned into RTF).
    std::string m_rtfFile;
    std::uint32_t m_rtfLosses = 0;
};

extern TForm1* Form1;

// The file named on a command line: every double quote removed, then the
// text after the executable's name and one separating character.
std::string FileFromCommandLine(const std::string& rawCommandLine, const std::string& exeName);
