// Files cut into numbered pieces by a file splitter (name.001, name.002 ...,
// or name.000, name.001 ...): the pieces of such a cut and a read-only
// stream that reads them in order as the one file they were cut from.
//
// A piece is no archive of its own: only the first begins with the
// archive's signature, and the cut falls anywhere, inside a header or an
// entry's data. RAR volumes may carry the same three-digit names, but each
// of them begins with RAR's signature; a name whose second number begins
// with it is a RAR set, read as such, never joined.
#pragma once

#include "archive/zadstreams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSplitPieces {
    // Every piece from the first to the last whose number is there, in
    // order; those missing between them are in Missing, not here.
    std::vector<std::string> Pieces;
    // The names of the pieces absent between the first and the last (the
    // first itself among them when it is not there).
    std::vector<std::string> Missing;

    // Whether the cut is whole: two or more pieces, none missing.
    bool Complete() const { return Pieces.size() >= 2 && Missing.empty(); }
    // The first piece's name (the one the set is opened by).
    std::string First() const;
};

// The pieces of the cut that path belongs to; empty (no Pieces, nothing
// Missing) when path's extension is no three-digit number, when no other
// numbered piece lies beside it, or when the pieces are RAR volumes.
TSplitPieces SplitterPiecesOf(const std::string& path);

// What is wrong with a cut that cannot be read as one file: a piece
// missing ("a file cut into 4 pieces by a file splitter; w.zip.003 is
// missing, so the pieces cannot be joined"); empty for a whole cut.
std::string SplitterPiecesProblem(const TSplitPieces& pieces);

// The refusal of a reader that takes the archive by its name alone, where
// the cut is whole: the file is the first of N pieces, to be joined into
// one file, with their names.
std::string SplitterPiecesJoinWords(const TSplitPieces& pieces);

// The name of the file a whole cut was cut from (path without its piece
// number) for any piece of it; path itself when it is no such piece.
std::string SplitterWholeName(const std::string& path);

// The name an archive is opened by: the first piece of a whole cut for any
// piece of it (path itself when it is the first or is no piece).
std::string SplitterFirstPieceOf(const std::string& path);

// The pieces read in order as one file. Only one piece is open at a time:
// a read that crosses a piece's end closes it and opens the next. Every
// piece is measured when the stream is made; Valid is false when one of
// them could not be opened then. Writing moves nothing.
class TPieceStream : public TStream32 {
public:
    explicit TPieceStream(const std::vector<std::string>& pieces);
    ~TPieceStream() override;

    bool Valid() const { return m_valid; }

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return m_size; }

private:
    struct TPiece {
        std::string Name;
        std::int64_t Start = 0;
        std::int64_t Size = 0;
    };
    // Opens piece index (closing the one open); false when it cannot be.
    bool OpenPiece(std::size_t index);

    std::vector<TPiece> m_pieces;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
    std::unique_ptr<TFileStream32> m_open;
    std::size_t m_openIndex = 0;
    bool m_valid = false;
};

// The archive file's stream: the pieces joined where path is the first of
// a whole cut, the file alone otherwise; nullptr when it cannot be opened.
std::unique_ptr<TStream32> OpenArchiveStream(const std::string& path, unsigned mode);
