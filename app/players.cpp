// The viewers that hand a file to an outside component: web pages, Flash
// movies, RealAudio and MCI media, OLE documents; and stopping the players.
#include "mainform.h"

#include "preview.h"

#include "media/mediadevice.h"
#include "media/mplayer.h"
#include "ole/olectrls.h"
#include "rtl/filereader.h"
#include "web/webbrowser.h"

namespace {

const char* const kFailedToPlayMessage = "Failed to play this file!";
const char* const kPlaybackFailedMessage = "Playing stopped: the file failed while it played!";
const char* const kSoundLoadingMessage = "Loading the sound...";
const char* const kVideoLoadingMessage = "Loading the video...";
const char* const kMediaWaitsMessage = "It plays once loaded; choose another file or Stop to give it up.";

// The container's reason follows the viewer's own message.
std::string OleFailureMessage(const std::string& reason)
{
    return reason.empty() ? std::string(kFailedToOpenMessage) : std::string(kFailedToOpenMessage) + " " + reason;
}

// The first bytes of a file, up to count; empty when it cannot be read.
std::string FileHead(const std::string& path, std::size_t count)
{
    std::string head(count, '\0');
    try {
        TFileReader file;
        if (!file.Open(path))
            return {};
        head.resize(file.ReadSome(0, head.data(), head.size()));
    } catch (const Exception&) {
        return {};
    }
    return head;
}

const char kOldRealAudioMagic[] = ".ra\xfd";

// A RealMedia file by its first bytes (".RMF", or ".ra" and 0xFD of the
// oldest RealAudio files), as opposed to a metafile of addresses that bears
// the same extensions.
bool IsRealMediaHead(const std::string& head)
{
    return head.compare(0, 4, ".RMF") == 0 || head.compare(0, 4, kOldRealAudioMagic) == 0;
}

bool IsRealMediaFile(const std::string& path)
{
    return IsRealMediaHead(FileHead(path, 4));
}

// The headers of any RealMedia file a writer makes fit well within this.
constexpr std::size_t kRealMediaHeaderBytes = 64 * 1024;

// Whether a RealMedia file holds a picture, by the streams its header lists
// before the data: each stream's properties name its MIME type
// ("video/x-pn-realvideo", "audio/x-pn-realaudio"). The oldest RealAudio
// files are sound alone. Where the header lists no stream of either kind,
// or is no RealMedia header (a metafile of addresses), the extension says:
// RealAudio (".ra") is sound.
bool RealMediaHoldsVideo(const std::string& head, const std::string& extension)
{
    if (head.compare(0, 4, kOldRealAudioMagic) == 0)
        return false;
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(head[at])) << 24) | (std::uint32_t(std::uint8_t(head[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(head[at + 2])) << 8) | std::uint32_t(std::uint8_t(head[at + 3]));
    };
    // Chunks: a four-letter id, the chunk's whole size, a version. A media
    // properties chunk ("MDPR") holds a stream number and seven 32-bit
    // figures, then the stream's name and its MIME type, each after its
    // length byte.
    constexpr std::size_t kChunkHeader = 10, kNameLengthAt = kChunkHeader + 2 + 7 * 4;
    bool sound = false;
    for (std::size_t at = 0; at + kChunkHeader <= head.size();) {
        const std::string id = head.substr(at, 4);
        const std::uint32_t size = be32(at + 4);
        if (id == "DATA" || size < kChunkHeader || (at == 0 && id != ".RMF"))
            break;
        if (id == "MDPR" && at + kNameLengthAt < head.size()) {
            const std::size_t typeLengthAt = at + kNameLengthAt + 1 + std::uint8_t(head[at + kNameLengthAt]);
            if (typeLengthAt < head.size()) {
                const std::string type = head.substr(typeLengthAt + 1, std::uint8_t(head[typeLengthAt]));
                if (type.find("video/") != std::string::npos)
                    return true;
                sound = sound || type.find("audio/") != std::string::npos;
            }
        }
        at += size;
    }
    return sound ? false : extension != ".ra";
}

// Media that play in the video window; the others are sound only.
bool IsVideoExtension(const std::string& extension)
{
    static const char* const kVideo[] = {".avi", ".wmv", ".mpeg", ".mpg", ".dat", ".wm"};
    for (const char* e : kVideo)
        if (extension == e)
            return true;
    return false;
}

} // namespace

std::string FailedToPlayText(const std::string& reason)
{
    return WithReason(kFailedToPlayMessage, reason);
}

void TForm1::SetStopControls(bool enabled)
{
    stop->SetEnabled(enabled);
    Stopplay1->SetEnabled(enabled);
}

void TForm1::ViewHtml()
{
    bs->SetOffline(true);
    Panelbs->BringToFront();
    bs->Navigate("File://" + CurrentFile);
    ShowFileInfo(CurrentFile);
}

void TForm1::ViewFlash()
{
    if (PlayingKind != 2)
        stopClick(this);
    try {
        PanelFlash->BringToFront();
        if (!flash) {
            flash = new TShockwaveFlash(this);
            flash->SetAlign(alClient);
            flash->SetParent(PanelFlash);
        }
        flash->SetMovie(CurrentFile);
        flash->Play();
        SetStopControls(true);
        PlayingKind = 2;
        ShowFileInfo(CurrentFile);
    } catch (...) {
        ShowStatusMessage(kFailedToPlayMessage);
        SetStopControls(false);
    }
}

void TForm1::ViewRealAudio()
{
    if (PlayingKind != 1)
        stopClick(this);
    const std::string head = FileHead(CurrentFile, kRealMediaHeaderBytes);
    const bool media = IsRealMediaHead(head);
    // A RealMedia file of sound alone cannot be heard without an audio
    // device, whether or not the player has a decoder for its codec.
    const bool sound = !RealMediaHoldsVideo(head, PreviewExtension(CurrentFile));
    if (media && sound && !AudioOutputAvailable()) {
        SetStopControls(false);
        ShowNoPreview(FailedToPlayText(kNoAudioDevice));
        return;
    }
    real->SetSource(CurrentFile);
    real->SetExpectsVideo(media && !sound);
    real->Show();
    MediaOpenFor = TMediaOpenFor::RealView;
    try {
        real->DoPlay();
    } catch (const EMCIDeviceError& e) {
        MediaOpenFailed(std::exchange(MediaOpenFor, TMediaOpenFor::Nothing), e.Message());
        return;
    } catch (...) {
        MediaOpenFor = TMediaOpenFor::Nothing;
        SetStopControls(false);
        if (media) {
            ShowNoPreview(kFailedToPlayMessage);
            return;
        }
        ViewText();
        return;
    }
    PlayingKind = 1;
    FollowMediaOpen(real, real->Opening(), !sound);
}

void TForm1::PlayMedia(const std::string& extension)
{
    if (PlayingKind != 3)
        stopClick(this);
    mp->FileName = CurrentFile;
    const bool video = IsVideoExtension(extension);
    // A video's window is given before the file loads: the media framework
    // then builds the pipeline with the picture's way out in place. Given
    // after the load, as the first video after start had it, the decoder
    // was reattached mid-stream in about half of the starts and showed one
    // smeared frame that never moved.
    if (video)
        mp->SetDisplay(Panel1);
    if (!OpenMediaFor(video ? TMediaOpenFor::ViewVideo : TMediaOpenFor::View))
        return;
    FollowMediaOpen(mp, mp->Opening(), video);
}

bool TForm1::OpenMediaFor(TMediaOpenFor openFor)
{
    MediaOpenFor = openFor;
    try {
        mp->Open();
    } catch (const std::exception& e) {
        MediaOpenFailed(std::exchange(MediaOpenFor, TMediaOpenFor::Nothing), e.what());
        return false;
    }
    PlayingKind = 3;
    return true;
}

void TForm1::FollowMediaOpen(TObject* player, bool opening, bool video)
{
    if (!opening) {
        MediaOpened(player);
        return;
    }
    // The file loads on its own while the window goes on; Stop gives it up.
    ShowNoPreview(video ? kVideoLoadingMessage : kSoundLoadingMessage);
    SetStopControls(true);
}

void TForm1::StartMediaView(TMediaOpenFor openFor)
{
    ShowFileInfo(CurrentFile);
    switch (openFor) {
    case TMediaOpenFor::ViewVideo:
        Panel1->Repaint();
        ScrollAvi->BringToFront();
        break;
    case TMediaOpenFor::RealView: ScrollBoxReal->BringToFront(); break;
    default:
        // Sound has no picture: the preview shows nothing of the file
        // viewed before while the status bar names this one.
        PanelBlank->BringToFront();
        break;
    }
}

const TMediaOpening& TForm1::OpeningOf(TObject* player) const
{
    if (player == real)
        return *real;
    return *mp;
}

bool TForm1::MediaOpenIsOf(TObject* player) const
{
    // The RealAudio control loads only the file on view.
    return (player == real) == (MediaOpenFor == TMediaOpenFor::RealView);
}

void TForm1::MediaOpened(TObject* player)
{
    const bool fromReal = player == real;
    // The end of a load the window does not wait for, while it waits for
    // the other player's, changes nothing.
    if (MediaOpenFor != TMediaOpenFor::Nothing && !MediaOpenIsOf(player))
        return;
    const TMediaOpenFor openFor = std::exchange(MediaOpenFor, TMediaOpenFor::Nothing);
    const bool failed = fromReal ? !real->OpenError().empty() : mp->Mode() == mpNotReady;
    if (failed) {
        MediaOpenFailed(openFor, OpeningOf(player).OpenError());
        return;
    }
    if (openFor == TMediaOpenFor::Nothing)
        return;
    if (openFor != TMediaOpenFor::Playlist)
        StartMediaView(openFor);
    // The RealAudio control plays its file once loaded by itself.
    if (!fromReal)
        mp->Play();
    if (openFor == TMediaOpenFor::Playlist) {
        PlaylistSkip = false;
        PlaylistMisses = 0;
    }
    SetStopControls(true);
}

void TForm1::MediaOpenWaits(TObject* player)
{
    if (MediaOpenFor == TMediaOpenFor::Nothing || !MediaOpenIsOf(player))
        return;
    // The file still loads: the status bar says what it waits for, the
    // file's name first for a playlist's entry.
    const std::string why = OpeningOf(player).OpenWaitText();
    if (MediaOpenFor == TMediaOpenFor::Playlist)
        ShowStatusMessage(mp->FileName + ": " + why + " " + kMediaWaitsMessage);
    else
        ShowStatusMessage(why + " " + kMediaWaitsMessage);
}

void TForm1::MediaOpenFailed(TMediaOpenFor openFor, const std::string& reason)
{
    SetStopControls(false);
    if (openFor == TMediaOpenFor::Playlist) {
        PlaylistSkip = true;
        PlaylistEntryMissed(mp->FileName, reason);
    } else if (openFor == TMediaOpenFor::RealView && reason != kNoAudioDevice && !IsRealMediaFile(real->Source())) {
        // A metafile (a .ram naming streams on the network) is text. A
        // sound with nowhere to be heard says so, as every other sound
        // does, rather than showing its bytes as text; so does a RealMedia
        // file the player cannot decode (a codec it has no decoder for).
        try {
            ViewText();
        } catch (...) {
            ShowViewFailure(std::current_exception());
        }
    } else if (openFor != TMediaOpenFor::Nothing) {
        // The player's reason follows: a damaged file, a format without a
        // decoder, no audio device for a sound, no answer from the sound
        // server.
        ShowNoPreview(FailedToPlayText(reason));
    }
}

void TForm1::AbandonMediaOpen()
{
    if (real->Opening()) {
        if (MediaOpenFor == TMediaOpenFor::RealView)
            MediaOpenFor = TMediaOpenFor::Nothing;
        real->DoStop();
        SetStopControls(false);
    }
    if (mp->Opening() && MediaOpenFor != TMediaOpenFor::Playlist) {
        MediaOpenFor = TMediaOpenFor::Nothing;
        mp->Close();
        SetStopControls(false);
    }
}

void TForm1::PlaybackFailed(const std::string& path, const std::string& reason)
{
    SayPlaybackEnd(path, WithReason(kPlaybackFailedMessage, reason));
}

void TForm1::PlaybackEndedShort(const std::string& path, const std::string& message)
{
    SayPlaybackEnd(path, message);
}

void TForm1::PlaybackEnded()
{
    // A playlist moves on to its next entry at the timer's next tick, and
    // can still be stopped meanwhile; a file played alone has ended.
    if (!Timer1->Enabled())
        SetStopControls(false);
}

void TForm1::SayPlaybackEnd(const std::string& path, const std::string& message)
{
    PlaybackEnded();
    // The file is named when the window shows another one by now, or when
    // it is a playlist's entry.
    const std::string which = path == CurrentFile && !Timer1->Enabled() ? "" : path + ": ";
    ShowStatusMessage(which + message);
}

void TForm1::ViewOleDocument()
{
    // The same document viewed again while it converts (a mode switched
    // back to normal) keeps its conversion rather than starting over.
    if (ole->ConvertingFile(CurrentFile)) {
        sbox->BringToFront();
        ShowFileInfo(CurrentFile);
        return;
    }
    try {
        ole->DestroyObject();
        ole->CreateObjectFromFile(CurrentFile, false);
        sbox->BringToFront();
        ShowFileInfo(CurrentFile);
    } catch (const Exception& e) {
        ShowNoPreview(OleFailureMessage(e.Message()));
    } catch (...) {
        ShowNoPreview(kFailedToOpenMessage);
    }
}

void TForm1::OleObjectError(const EOleSysError& error)
{
    // Only the document on view converts (any other view ends it first), so
    // its failure is the current file's.
    ShowNoPreview(OleFailureMessage(error.Message()));
}

void TForm1::EndOtherOleConversion()
{
    if (ole->Converting() && (ViewMode != 0 || !ole->ConvertingFile(CurrentFile)))
        ole->DestroyObject();
}

void TForm1::stopClick(TObject*)
{
    switch (PlayingKind) {
    case 1:
        // A file that still loads is given up.
        if (real->Opening() && MediaOpenFor == TMediaOpenFor::RealView)
            MediaOpenFor = TMediaOpenFor::Nothing;
        try {
            real->DoStop();
        } catch (...) {
        }
        break;
    case 2:
        if (flash && flash->Playing())
            flash->Stop();
        break;
    case 3:
        // A file that still loads is given up. A player that is not open
        // (its file was refused) or already stopped has nothing to stop.
        if (mp->Opening()) {
            MediaOpenFor = TMediaOpenFor::Nothing;
            mp->Close();
        }
        if (mp->Mode() == mpPlaying)
            mp->Stop();
        break;
    default: break;
    }
    SetStopControls(false);
    Timer1->SetEnabled(false);
}

void TForm1::Stopplay1Click(TObject* sender) { stopClick(sender); }
