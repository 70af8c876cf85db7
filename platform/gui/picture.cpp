// The picture and its registry of graphic classes.
#include "graphics.h"
#include "jpeg.h"
#include "metafile.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Standard clipboard formats of the registered classes.
constexpr std::uint32_t CF_BITMAP = 2;
constexpr std::uint32_t CF_METAFILEPICT = 3;
constexpr std::uint32_t CF_ENHMETAFILE = 14;

// One entry per extension while all changes go through RegisterFileFormat, which replaces a
// matching entry. The vector's order is the order of GraphicFilter's list.
struct FileFormat {
    std::string extension;  // lower case, no dot
    std::string description;
    TGraphicFactory factory;
};

// Each call of the returned factory makes a fresh default-constructed T, handed back as a
// TGraphic.
template <class T>
TGraphicFactory Factory()
{
    return [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); };
}

// Both "emf" and "wmf" make a TMetafile, whose LoadFromStream tells the two kinds apart by
// content. Every member is read or changed only under lock.
struct Registry {
    std::mutex lock;
    std::vector<FileFormat> files;
    std::map<std::uint32_t, TGraphicFactory> clipboard;

    Registry()
    {
        files = {
            {"bmp", "Bitmaps", Factory<TBitmap>()},
            {"ico", "Icons", Factory<TIcon>()},
            {"emf", "Enhanced Metafiles", Factory<TMetafile>()},
            {"wmf", "Metafiles", Factory<TMetafile>()},
            {"jpg", "JPEG Image File", Factory<TJPEGImage>()},
            {"jpeg", "JPEG Image File", Factory<TJPEGImage>()},
        };
        clipboard[CF_BITMAP] = Factory<TBitmap>();
        clipboard[CF_METAFILEPICT] = Factory<TMetafile>();
        clipboard[CF_ENHMETAFILE] = Factory<TMetafile>();
    }
};

// A function-local static is built on first call, and its construction is thread-safe, so
// registrations made during other files' static initialization find the defaults in place.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension of a path without its dot, lower-cased; "" without one.
std::string ExtensionOf(const std::string& path)
{
    // Only '/' separates directories. "a/b.Photo.JPG" gives "jpg", "dir.v1/readme" gives ""
    // because its dot comes before the last slash, and ".bashrc" gives "bashrc".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return LowerAscii(path.substr(dot + 1));
}

// Expects an already lower-cased extension. It returns a copy of the factory so the caller can run
// it after the lock is released, and an empty function when nothing matches.
TGraphicFactory FactoryFor(const std::string& extension)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const FileFormat& f : r.files)
        if (f.extension == extension)
            return f.factory;
    return {};
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TPicture::Hook()
{
    if (!m_graphic)
        return;
    // Forwards the graphic's events to the picture. OnProgress is read when each event fires, so a
    // handler set on the picture later still receives them.
    m_graphic->OnChange = [this](TObject*) { Changed(); };
    m_graphic->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                const TRect& r, const std::string& message) {
        if (OnProgress)
            OnProgress(sender, stage, percent, redraw, r, message);
    };
}

// Destroys any previous graphic. OnChange fires even when the new graphic is null.
void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
    Hook();
    Changed();
}

TBitmap* TPicture::Bitmap()
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(m_graphic.get()))
        return bitmap;
    // A graphic of any other class is discarded for an empty bitmap, and OnChange fires.
    SetGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(m_graphic.get());
}

std::unique_ptr<TGraphic> TPicture::NewGraphicForFile(const std::string& fileName)
{
    const std::string extension = ExtensionOf(fileName);
    TGraphicFactory factory = FactoryFor(extension);
    if (!factory)
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    return factory();
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    // Loads into a new graphic and only then swaps it in, so a load that throws leaves the current
    // graphic untouched. OnProgress is copied by hand because Hook has not yet run for it.
    std::unique_ptr<TGraphic> graphic = NewGraphicForFile(fileName);
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(fileName);
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName)
{
    // Without a graphic nothing is written and no file is made.
    if (m_graphic)
        m_graphic->SaveToFile(fileName);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
    TGraphicFactory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::string ext = LowerAscii(extension);
    auto it = std::find_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.extension == ext; });
    // Replacing in place keeps the format's position in the filter.
    if (it != r.files.end())
        *it = FileFormat {ext, description, std::move(factory)};
    else
        r.files.push_back(FileFormat {ext, description, std::move(factory)});
}

void TPicture::UnregisterFileFormat(const std::string& extension)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::string ext = LowerAscii(extension);
    r.files.erase(std::remove_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.extension == ext; }),
        r.files.end());
}

void TPicture::RegisterClipboardFormat(std::uint32_t format, TGraphicFactory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // A format already registered gets the new factory.
    r.clipboard[format] = std::move(factory);
}

bool TPicture::SupportsClipboardFormat(std::uint32_t format)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.clipboard.count(format) != 0;
}

std::unique_ptr<TGraphic> TPicture::CreateForClipboardFormat(std::uint32_t format)
{
    Registry& r = TheRegistry();
    TGraphicFactory factory;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.clipboard.find(format);
        if (it == r.clipboard.end())
            return nullptr;
        factory = it->second;
    }
    return factory();
}

std::string TPicture::GraphicFilter()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::string filter;
    for (const FileFormat& f : r.files) {
        if (!filter.empty())
            filter += '|';
        // With the defaults this starts "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico", one
        // description and mask pair per entry.
        filter += f.description + " (*." + f.extension + ")|*." + f.extension;
    }
    return filter;
}
