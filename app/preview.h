// The preview dispatcher's table: which viewer shows a file of a given
// extension, with the image kind and image-class format id the image viewer
// takes.
#pragma once

#include <string>

enum class TViewerKind {
    Html,
    OleDocument,
    Image,
    Rtf,
    Pdf,
    Flash,
    Media,
    RealAudio,
    PeInfo,
    Archive,
    Unknown,
};

struct TPreviewTarget {
    TViewerKind Viewer = TViewerKind::Unknown;
    int ImageKind = 0;  // image viewer only
    int FormatId = 0;   // image viewer only
    std::string Extension;  // lower-cased, with its dot
};

// The extension of a path as the dispatcher takes it: from the last '.' of
// the file-name part to the end, ASCII letters lower-cased; "" without a dot.
std::string PreviewExtension(const std::string& path);
// The viewer the normal preview mode chooses for path.
TPreviewTarget PreviewTargetOf(const std::string& path);

// Files of unknown type at least this large are not opened as text.
constexpr long long kUnknownFileTextLimit = 2000000;
// Files at least this large go to the large text view, which shows them as
// they are read and holds them at about their size; the plain text edit
// takes some 90 ms and 12 bytes of memory a byte to load a file.
constexpr long long kLargeTextBytes = 2 * 1024 * 1024;
// RTF files from this size on are read on the rich-text view's worker
// thread: reading and laying out the document takes about a tenth of a
// second a megabyte, and the window keeps answering meanwhile.
constexpr long long kLargeRtfBytes = 256 * 1024;

// Status-bar messages of a preview that shows nothing: a viewer that failed,
// and a file shown that was deleted or moved since (followed by its path).
inline constexpr const char* kFailedToOpenMessage = "Failed to open this file!";
// The preview's words for a file of a format this program does not read,
// from the archive library's naming of it ("a bzip2 compressed file; this
// program does not read bzip2 files").
std::string ForeignFileMessage(const std::string& format);
// A viewer's failure message followed by its reason when it gives one.
std::string WithReason(const char* message, const std::string& reason);
// "Failed to open this file!" and the viewer's reason.
inline std::string FailedToOpenText(const std::string& reason) { return WithReason(kFailedToOpenMessage, reason); }
inline constexpr const char* kFileGoneMessage = "The file no longer exists: ";
// A file chosen by a name that nothing is found under (followed by its
// path): it may never have been there, as a path typed on the command line.
inline constexpr const char* kNoSuchFileMessage = "The file does not exist: ";
inline constexpr const char* kEmptyFileMessage = "The file is empty.";
// Why no viewer of the mode (0 normal, 1 ASCII, 2 hex) can show the file,
// found before any opens it; "" when one can. An empty file is refused
// only by the viewers that show content (pictures, documents, sound,
// archives); the text, rich-text, hex and web-page views show it.
std::string PreviewRefusal(const std::string& path, int mode);
// A player's failure: "Failed to play this file!" and the player's reason
// when it gives one.
std::string FailedToPlayText(const std::string& reason);
