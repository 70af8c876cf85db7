#include "webbrowser.h"

#include "charset.h"
#include "mhtreader.h"
#include "stylelinks.h"
#include "weburl.h"

#include "rtl/sysutils.h"
#include "win/fileops.h"
#include "win/wintypes.h"

#include <QTextBrowser>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The lowercased suffix from the last dot, dot included, or "" when there is no dot or the last
// dot lies before the last slash: "/x/Page.HTM" gives ".htm", and "/x.d/readme" gives "".
std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return LowerCase(path.substr(dot));
}

bool IsMhtName(const std::string& path)
{
    const std::string ext = ExtensionOf(path);
    return ext == ".mht" || ext == ".mhtml";
}

bool IsPageName(const std::string& path)
{
    const std::string ext = ExtensionOf(path);
    return ext == ".htm" || ext == ".html" || ext == ".shtm" || ext == ".shtml" || IsMhtName(path);
}

// Reads a regular file whole through a descriptor of our own, so that names
// that are not UTF-8 open as well. A FIFO or device is refused without
// waiting on it; so is a file above the limit.
bool ReadLocalFile(const std::string& path, long long limit, std::string& out, std::string& reason)
{
    // OpenRegularFile sets the last error when it fails, so SysErrorMessage gives the system's
    // reason, such as a directory or FIFO refused.
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        reason = SysErrorMessage(GetLastError()) + ".";
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0)
        reason = ErrnoMessage(errno) + ".";
    else if (st.st_size > limit)
        reason = "The file is too large to show.";
    else {
        out.clear();
        // Reserved from the size fstat reported, but the loop below still reads to end of file
        // rather than trusting that size.
        out.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        ok = true;
        for (;;) {
            // A read interrupted by a signal is retried; any other failure ends the read with its
            // reason.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = ErrnoMessage(errno) + ".";
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // A file that grows while it is read stops at the limit.
            if (out.size() + static_cast<size_t>(n) > static_cast<size_t>(limit)) {
                reason = "The file is too large to show.";
                ok = false;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

// The Qt browser, answering every resource a page asks for from local files
// or the MHT archive, and nothing else.
struct TCppWebBrowser::Browser : QTextBrowser {
    explicit Browser(TCppWebBrowser* owner) : control(owner)
    {
        // Qt follows no link itself: a click only emits anchorClicked, which FollowLink handles.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        // The face and size browsers show unstyled text in.
        QFont font("Times New Roman");
        font.setPointSize(12);
        document()->setDefaultFont(font);
        connect(this, &QTextBrowser::anchorClicked, [this](const QUrl& url) { FollowLink(url); });
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        // The reference as the page wrote it, percent-encoded, is the key both for the archive's
        // parts and for the local file lookup.
        const std::string reference = name.toString(QUrl::FullyEncoded).toStdString();
        std::string bytes;
        std::string charset;
        if (isMht) {
            const TMhtPart* part = archive.Find(reference, rootLocation);
            if (!part)
                return {};
            bytes = part->Body;
            charset = part->Charset;
        } else {
            const std::string file = LocalFileOfReference(folder, reference);
            std::string reason;
            // A reference that resolves to no file, or a file that cannot be read or exceeds
            // kMaxWebResourceBytes, yields an empty QVariant, so Qt lays out the page without it.
            if (file.empty() || !ReadLocalFile(file, kMaxWebResourceBytes, bytes, reason))
                return {};
        }
        // Style sheets go back as text, decoded from the part's charset or as UTF-8 when none is
        // known. Pictures go back as raw bytes for Qt to decode, and any other resource type is
        // refused.
        if (type == QTextDocument::StyleSheetResource)
            return Utf8(CharsetToUtf8(bytes, charset.empty() ? "utf-8" : charset));
        if (type == QTextDocument::ImageResource)
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return {};
    }

    void ShowMessage(const std::string& title, const std::string& detail)
    {
        // Clearing isMht sends later resource requests to the local-file branch rather than to a
        // leftover archive. Title and detail are escaped so that markup characters in a path show
        // as text.
        isMht = false;
        setHtml("<h3>" + Utf8(title).toHtmlEscaped() + "</h3><p>" + Utf8(detail).toHtmlEscaped() + "</p>");
    }

    void Load(const std::string& path)
    {
        location = path;
        // The folder keeps its trailing slash: "/a/b.htm" gives "/a/". A path with no slash gives
        // "", because npos + 1 wraps to 0.
        folder = path.substr(0, path.rfind('/') + 1);
        isMht = false;
        // Every piece of the previous page's state is reset before reading, so a failed read
        // leaves no archive or root location from it behind.
        archive = TMhtArchive();
        rootLocation.clear();
        clear();
        std::string bytes;
        std::string reason;
        if (!ReadLocalFile(path, kMaxWebPageBytes, bytes, reason)) {
            ShowMessage("The page cannot be shown.", path + ": " + reason);
            return;
        }
        if (!IsMhtName(path)) {
            // A plain page's charset is sniffed from its bytes: a byte order mark, then a meta
            // tag, else UTF-8 validity. TypeStyleSheetLinks runs on the decoded text before Qt
            // sees it.
            setHtml(Utf8(TypeStyleSheetLinks(CharsetToUtf8(bytes, HtmlCharset(bytes)))));
            return;
        }
        std::string error;
        if (!archive.Read(bytes, &error)) {
            ShowMessage("The archive cannot be shown.", path + ": " + error);
            return;
        }
        // Set only once the archive has been read, so a failed archive leaves resource requests on
        // the local-file branch.
        isMht = true;
        const TMhtPart* root = archive.Root();
        rootLocation = root->Location;
        const bool html = root->ContentType == "text/html";
        // The root part's declared charset wins. An HTML root without one is sniffed like a plain
        // page, and any other root is taken as UTF-8 and shown as plain text.
        const std::string charset = !root->Charset.empty() ? root->Charset
            : html                                          ? HtmlCharset(root->Body)
                                                            : std::string("utf-8");
        const std::string text = CharsetToUtf8(root->Body, charset);
        if (html)
            setHtml(Utf8(TypeStyleSheetLinks(text)));
        else
            setPlainText(Utf8(text));
    }

    void FollowLink(const QUrl& url)
    {
        // A link naming only a fragment, such as "#top", scrolls the current page, and this works
        // inside archives too.
        if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
            scrollToAnchor(url.fragment());
            return;
        }
        if (isMht)
            return;
        const std::string file = LocalFileOfReference(folder, url.toString(QUrl::FullyEncoded).toStdString());
        // Only files with a page extension are opened; links to pictures or other files do
        // nothing.
        if (file.empty() || !IsPageName(file))
            return;
        // Going through Navigate reloads via Load, which updates location and folder; the fragment
        // is applied after the new page is set.
        control->Navigate("File://" + file);
        if (url.hasFragment())
            scrollToAnchor(url.fragment());
    }

    TCppWebBrowser* control;
    std::string location;
    std::string folder;
    // Selects where loadResource looks: the archive when true, files under folder otherwise.
    bool isMht = false;
    TMhtArchive archive;
    // Location of the archive's root part, passed to Find so references inside the root resolve
    // against it.
    std::string rootLocation;
};

TCppWebBrowser::TCppWebBrowser(TComponent* owner) : TWinControl(owner), m_browser(new Browser(this))
{
    SetWidget(m_browser);
    SetColor(clWindow);
}

TCppWebBrowser::~TCppWebBrowser() = default;

void TCppWebBrowser::Navigate(const std::string& url)
{
    constexpr size_t kPrefix = 7; // "File://"
    if (url.size() > kPrefix && LowerCase(url.substr(0, kPrefix)) == "file://") {
        m_browser->Load(url.substr(kPrefix));
        return;
    }
    // Cleared so that LocationName reports "" while the message is shown.
    m_browser->location.clear();
    m_browser->ShowMessage("This page is not shown offline.", url);
}

const std::string& TCppWebBrowser::LocationName() const { return m_browser->location; }

std::string TCppWebBrowser::PageText() const { return m_browser->toPlainText().toStdString(); }
