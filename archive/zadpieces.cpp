/*
 * Finds the numbered pieces a file splitter cut a file into and reads them back as one stream.
 * SplitterPiecesOf scans the path's folder for names of the same stem with three-digit extensions.
 * It decides whether counting starts at 0 or 1 and drops the set when its second piece begins with
 * RAR's signature. It then sorts every number between first and last into present and missing
 * names, which the message and naming helpers build on. OpenArchiveStream hands a whole cut opened
 * by its first piece to TPieceStream, which measures each piece up front and keeps one of them
 * open at a time.
 */
#include "archive/zadpieces.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace {

// The number of a three-digit extension (".001" -> 1); -1 for any other.
int PieceNumber(const std::string& name)
{
    // At least one byte must stand before the dot: ".001" alone is rejected, "a.001" gives 1.
    if (name.size() < 5 || name[name.size() - 4] != '.')
        return -1;
    int n = 0;
    for (std::size_t i = name.size() - 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        // Three digits keep the result within 0 to 999.
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string PieceName(const std::string& stem, int number)
{
    char ext[8];
    // The width keeps names comparable as text: 7 gives ".007", so "w.007" sorts before "w.010".
    std::snprintf(ext, sizeof ext, ".%03d", number);
    return stem + ext;
}

bool BeginsWithRarSignature(const std::string& path)
{
    TFileStream32 file(path, fmOpenRead | fmShareDenyNone);
    static const std::uint8_t kRar[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    std::uint8_t head[sizeof kRar] = {};
    // A file shorter than the six signature bytes reads short and counts as no RAR volume.
    return file.Valid() && file.Read(head, sizeof head) == static_cast<std::int64_t>(sizeof head) &&
           std::memcmp(head, kRar, sizeof kRar) == 0;
}

std::string NameList(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + ExtractFileName(n);
    return out;
}

}  // namespace

std::string TSplitPieces::First() const
{
    if (Pieces.empty())
        return {};
    if (Missing.empty())
        return Pieces.front();
    // All names share the stem and a three-digit width, so text order is number order: with .001
    // missing and .002 present, the missing .001 is the first.
    return std::min(Pieces.front(), Missing.front());
}

TSplitPieces SplitterPiecesOf(const std::string& path)
{
    const int opened = PieceNumber(path);
    if (opened < 0)
        return {};
    const std::string stem = path.substr(0, path.size() - 4);
    const std::string base = ExtractFileName(stem);
    const std::string folder = ExtractFilePath(path);
    // The numbers beside it under the same name, whatever their gaps.
    std::set<int> numbers;
    std::error_code ec;
    // An error while listing ends the scan quietly; only the numbers gathered so far count.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The match is byte for byte and case-sensitive: "W.ZIP.002" is no piece of "w.zip.001".
        if (name.size() == base.size() + 4 && name.compare(0, base.size(), base) == 0) {
            const int n = PieceNumber(name);
            if (n >= 0 && it->is_regular_file(ec))
                numbers.insert(n);
        }
    }
    // A single piece, or a listing that did not find the opened file itself, is no cut.
    if (numbers.size() < 2 || !numbers.count(opened))
        return {};
    // A splitter counts from 1, or from 0 when asked: .000 is the first
    // where .001 follows it.
    const int first = numbers.count(0) && numbers.count(1) ? 0 : 1;
    const int last = *numbers.rbegin();
    if (last <= first || opened < first)
        return {};
    // RAR volumes under numbers alone each begin with RAR's signature.
    if (numbers.count(first + 1) && BeginsWithRarSignature(PieceName(stem, first + 1)))
        return {};
    TSplitPieces pieces;
    for (int n = first; n <= last; ++n)
        (numbers.count(n) ? pieces.Pieces : pieces.Missing).push_back(PieceName(stem, n));
    return pieces;
}

std::string SplitterPiecesProblem(const TSplitPieces& pieces)
{
    if (pieces.Missing.empty())
        return {};
    // The total is a lower bound because pieces after the highest present number cannot be seen.
    const std::size_t total = pieces.Pieces.size() + pieces.Missing.size();
    return "a file cut into at least " + std::to_string(total) + " pieces by a file splitter; " +
           NameList(pieces.Missing) + (pieces.Missing.size() == 1 ? " is" : " are") +
           " missing, so the pieces cannot be read as one file";
}

std::string SplitterPiecesJoinWords(const TSplitPieces& pieces)
{
    return "the first of " + std::to_string(pieces.Pieces.size()) +
           " pieces cut by a file splitter, which this archive type cannot read joined; join " +
           NameList(pieces.Pieces) + " into one file (in order) and open that";
}

std::string SplitterFirstPieceOf(const std::string& path)
{
    const TSplitPieces pieces = SplitterPiecesOf(path);
    return pieces.Complete() ? pieces.First() : path;
}

std::string SplitterWholeName(const std::string& path)
{
    return SplitterPiecesOf(path).Complete() ? path.substr(0, path.size() - 4) : path;
}

// ---- the joined stream ------------------------------------------------------------------

TPieceStream::TPieceStream(const std::vector<std::string>& pieces)
{
    // Each piece is opened only to measure it. Start is the running total, so the pieces lie back
    // to back and m_size is their sum.
    m_valid = !pieces.empty();
    for (const std::string& name : pieces) {
        TFileStream32 file(name, fmOpenRead | fmShareDenyWrite);
        if (!file.Valid()) {
            m_valid = false;
            break;
        }
        m_pieces.push_back(TPiece{name, m_size, file.Size()});
        m_size += m_pieces.back().Size;
    }
}

TPieceStream::~TPieceStream() = default;

bool TPieceStream::OpenPiece(std::size_t index)
{
    if (m_open && m_openIndex == index)
        return true;
    // The old handle is closed first, so at most one is held. After a failed open m_open stays
    // empty and the next call tries again.
    m_open.reset();
    auto file = std::make_unique<TFileStream32>(m_pieces[index].Name, fmOpenRead | fmShareDenyWrite);
    if (!file->Valid())
        return false;
    m_open = std::move(file);
    m_openIndex = index;
    return true;
}

std::int64_t TPieceStream::Read(void* buffer, std::int64_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count && m_position < m_size) {
        // The piece that holds the position: the last whose start is at or
        // before it (an empty piece is passed over).
        std::size_t i = 0;
        // An empty piece shares its Start with the next one, so the scan moves past it.
        while (i + 1 < m_pieces.size() && m_pieces[i + 1].Start <= m_position)
            ++i;
        const TPiece& piece = m_pieces[i];
        const std::int64_t within = m_position - piece.Start;
        // The amount is capped at the rest of this piece; the loop then carries the read into the
        // next one.
        const std::int64_t want = std::min(count - done, piece.Size - within);
        if (want <= 0 || !OpenPiece(i) || m_open->Seek(within, soBeginning) != within)
            break;
        const std::int64_t got = m_open->Read(out + done, want);
        if (got <= 0)
            break;
        done += got;
        m_position += got;
        // A piece that gives less than it measured (cut since) ends the read.
        if (got < want)
            break;
    }
    return done;
}

std::int64_t TPieceStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // The position is not capped at m_size; a Read from past the end returns 0.
    std::int64_t to = offset;
    if (origin == soCurrent)
        to += m_position;
    else if (origin == soEnd)
        to += m_size;
    if (to < 0)
        return -1;
    m_position = to;
    return m_position;
}

std::unique_ptr<TStream32> OpenArchiveStream(const std::string& path, unsigned mode)
{
    const TSplitPieces pieces = SplitterPiecesOf(path);
    // Only the first piece opens the joined stream, and mode is not applied to it; any other piece
    // opens as a file of its own.
    if (pieces.Complete() && pieces.First() == path) {
        auto joined = std::make_unique<TPieceStream>(pieces.Pieces);
        if (joined->Valid())
            return joined;
        return nullptr;
    }
    auto file = std::make_unique<TFileStream32>(path, mode);
    if (!file->Valid())
        return nullptr;
    return file;
}
