// The RAR extractor TUnRar (archives of the 1.5 to 4 format), over the RAR
// library interface (platform/rar, libarchive). The component walks each
// volume's headers itself for the names (Unicode ones included), the
// 64-bit sizes and the stored CRC, which the library does not give; the
// library decodes, and its data come back through the callback for the CRC
// test and the progress.
//
// Every output path is composed by SetFilename; the current folder is never
// changed. A file is written under its own name when nothing is there;
// otherwise under a temporary name beside it, which replaces the old file
// only once the entry is complete and its CRC holds. A failed entry leaves
// nothing new behind. Encrypted entries fail alone (25290, "Password
// protected"): the library does not decrypt them. An archive whose headers
// are encrypted asks for its password and hands it to the library, which
// says whether it can read such headers (libarchive cannot). Entries packed
// by RAR 1.5 or 2.0, whose compression the library cannot decode, fail
// alone (25326); their stored entries extract.
//
// The archive is handed to the library where detection found it (behind a
// stub or a picture). An entry whose data the library finds damaged fails
// alone, said with the library's own words, and the run goes on with the
// next header. Where the library refuses a header of an archive that is no
// set, the walk goes on without it: stored entries whose header CRC holds
// are copied from the archive and tested against their CRC, the others are
// named. Where the library stops before the set's end, every selected entry
// it did not reach is named, those of later volumes too. A set whose first
// volume is missing is said so, and read from the earliest of its volumes
// that is there: the entries that begin there are extracted, the one that
// goes on from a volume that is not there is named and fails.
//
// The library is optional: loaded at the first extraction or question, not
// when the program starts. Without it an extraction reports 25260 "RAR
// library not found" with what to install, and extracts nothing; the
// lister, which walks the headers itself, still lists RAR archives.
#pragma once

#include "archive/zadrecords.h"
#include "archive/zadunbase.h"

#include <string>
#include <vector>

// Whether the RAR library loads (it is loaded by the first question).
bool IsUNRARDLLAvailable();
// What brings a missing RAR library: "install the package libarchive13
// (libarchive.so.13)".
std::string UnrarLibraryRemedy();

class TUnRar : public TUnBase {
public:
    using TUnBase::TUnBase;

    // -1 without the library; otherwise the library's version number.
    static int RARGetDllVersion();

    bool SupportsType(TArcType type) const override;
    void _Extract(TStream32*& inStream, TStream32* outStream) override;

    // The library's callback answers (public for its trampoline).
    int OnVolumeChange(char* name, int mode);
    int OnData(const std::uint8_t* data, std::int64_t count);

    // One file header of the volume being read, and its name.
    struct TItem {
        TRarFileHeader Header;
        std::string Name;
        std::int64_t HeaderPos = 0;  // where the header begins in the volume
        std::string NameRemark;      // what is said of a name cut short ("" for none)
    };
    const std::vector<TItem>& Items() const { return m_items; }

    // The message id of a library result code (0 for success and codes without one).
    static int OutProcessFileError(int code);

    // One entry of the whole set, as the volumes beside the first show it.
    struct TSetEntry {
        TRarFileHeader Header;
        std::string Name;
    };

private:
    // The native walk of one volume: its file headers, and with
    // countSelection the totals of the selected entries. False after
    // reporting when the volume is no RAR archive this walk knows.
    bool GetTotalSize(const std::string& volume, bool countSelection);
    // The volume to extract from when volume is opened: itself, or the first
    // volume of its set; where that one is missing, after reporting it, the
    // earliest volume of the set that is there.
    std::string FirstVolumeOfSet(const std::string& volume);
    void ExtractFile(const std::string& arcName);
    // Where the archive begins in the volume: behind a stub for the archive
    // detected, at 0 for the other volumes.
    std::int64_t StartOf(const std::string& volume);
    // The library's handle of the archive opened for extraction where the
    // archive begins; nullptr, with the library's refusal reported, when it
    // cannot be opened.
    HANDLE OpenForExtract(const std::string& arcName);
    // The entries of the whole set that begins with first, walked over the
    // volumes that stand beside it.
    void CollectSetEntries(const std::string& first);
    // An archive whose headers are encrypted: the password is asked for and
    // handed to the library, whose verdict is told.
    void ExtractEncryptedHeaders(const std::string& arcName);
    // Names every selected entry of the set from index to before end, which
    // the library stopped before; code is its result, why what is said.
    void ReportUnreached(size_t index, size_t end, int code, const std::string& why);
    // The entries from index on of an archive that is no set, once the
    // library refused a header there: stored ones are copied from arcName,
    // the others named as not reached.
    void FinishWithoutLibrary(const std::string& arcName, size_t index, int code, const std::string& why);
    // Whether an entry's data can be given without the library: a folder,
    // or stored data whole in this volume, not encrypted, with a header
    // whose CRC holds.
    bool Copyable(TStream32& volume, const TItem& item) const;
    // The data of the current entry (operation RAR_SKIP, RAR_TEST or
    // RAR_EXTRACT into out, opened at path) through the library, or copied
    // from the volume once the library is left; a library result code.
    int ProcessData(void* handle, int operation, const std::string& path, TStream32* out);
    int CopyStored(TStream32* out);
    // The file headers of the volume walked last that the library would
    // refuse as stored and RAR reads past (extended times flagged with no
    // room for them), as it can read them, each at its offset.
    std::vector<std::pair<std::int64_t, std::string>> ReadableHeaders(const std::string& volume) const;
    // The most memory the library may hold while it reads the set's
    // entries: what their format and methods can need.
    std::uint64_t LibraryMemoryBound() const;
    // Why the library cannot give an entry's data ("" when it can).
    std::string Undecodable(const TRarFileHeader& h) const;
    // Extracts or tests the entry whose library header was just read.
    // False when the run must end.
    bool ProcessEntry(void* handle);
    // Passes over the entry whose header was just read; false when the
    // library fails at it (it decodes a solid archive's data to go on).
    bool Skip(void* handle);
    bool LocalOnEnd(bool good);

    std::vector<TItem> m_items;
    std::vector<TSetEntry> m_set;
    size_t m_entryIndex = 0;
    std::uint32_t m_expectedCrc = 0;
    std::int64_t m_entryBytes = 0;
    std::int64_t m_entrySize = 0;
    int m_operation = 0;
    int m_stopCode = 0;  // the message of the library's result that ended the run  // 0 none, 1 test (data to the run's target), 2 extract to a file
    std::uint64_t m_libraryMemory = 0;  // the bound on the library's memory in this run
    HANDLE m_library = nullptr;          // the library's handle of the run, while it reads
    bool m_solid = false;  // the volume's main header marks a solid archive
    bool m_walkDamaged = false;  // the last walk of a volume ended at damage it reported
    bool m_nextAnnounced = false;  // the volume walked last says another follows it
    std::string m_missingVolume;   // the next volume the run needed and did not find
    int m_volumeOrdinal = 1;  // the place in its set of the volume being read, from 1
    std::string m_startVolume;  // the volume the run began reading with
    TStream32* m_out = nullptr;
    TStream32* m_copyFrom = nullptr;  // the volume stored data are copied from, once the library is left
};
