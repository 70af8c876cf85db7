// The RAR extraction library's interface in the shape the system's code
// calls it, over libarchive's RAR reader (archives of the 1.5 to 4 format;
// libarchive neither decrypts them nor gives their stored CRC).
//
// libarchive (libarchive.so.13) is loaded at the first use, not linked: the
// program works without it. Without it RAROpenArchiveEx fails with
// ERAR_EOPEN, RARReadHeaderEx answers ERAR_BAD_DATA, RARProcessFile
// ERAR_BAD_ARCHIVE, RARCloseArchive ERAR_SUCCESS and RARSetCallback does
// nothing, as a missing library's stand-ins answer.
//
// An archive is opened (where it begins in its file: behind a stub or a
// picture), its headers are read one by one, and each is then
// extracted, tested or passed over by RARProcessFile. The callback hears of
// every volume change (UCM_CHANGEVOLUME with the next volume's name, which
// it may change; -1 stops) and of every block of decoded data
// (UCM_PROCESSDATA; -1 stops). The library never changes the process's
// current folder: an output name is used as given, or joined to DestPath.
#pragma once

#include "win/wintypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum : int {
    ERAR_SUCCESS = 0,
    ERAR_END_ARCHIVE = 10,
    ERAR_NO_MEMORY = 11,
    ERAR_BAD_DATA = 12,
    ERAR_BAD_ARCHIVE = 13,
    ERAR_UNKNOWN_FORMAT = 14,
    ERAR_EOPEN = 15,
    ERAR_ECREATE = 16,
    ERAR_ECLOSE = 17,
    ERAR_EREAD = 18,
    ERAR_EWRITE = 19,
    ERAR_SMALL_BUF = 20,
    ERAR_UNKNOWN = 21,
    ERAR_MISSING_PASSWORD = 22,
};

enum : int { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };
enum : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
enum : UINT { UCM_CHANGEVOLUME = 0, UCM_PROCESSDATA = 1, UCM_NEEDPASSWORD = 2 };
enum : int { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };

// The room of the volume name buffer handed to UCM_CHANGEVOLUME.
constexpr int kRarNameBufferSize = 1024;

using UNRARCALLBACK = int (*)(UINT msg, LPARAM userData, LPARAM p1, LPARAM p2);

struct RAROpenArchiveDataEx {
    const char* ArcName = nullptr;  // UTF-8 path
    // Where the archive begins in ArcName: behind a self-extractor's stub,
    // or a picture it was appended to. The volumes after it begin at 0.
    std::int64_t ArcStart = 0;
    // Bytes shown to the library in place of ArcName's own from the first
    // read on, each at its offset in the file (RARShowBytes for the
    // volumes after).
    std::vector<std::pair<std::int64_t, std::string>> Shown;
    UINT OpenMode = RAR_OM_EXTRACT;
    UINT OpenResult = 0;
    char* CmtBuf = nullptr;
    UINT CmtBufSize = 0;
    UINT CmtSize = 0;
    UINT CmtState = 0;
    UINT Flags = 0;
};

struct RARHeaderDataEx {
    char ArcName[kRarNameBufferSize] = {};
    char FileName[kRarNameBufferSize] = {};  // UTF-8, '/' separators
    UINT Flags = 0;                           // 0x04: encrypted
    UINT PackSize = 0;
    UINT PackSizeHigh = 0;
    UINT UnpSize = 0;
    UINT UnpSizeHigh = 0;
    UINT HostOS = 0;
    UINT FileCRC = 0;   // libarchive does not give it: 0
    UINT FileTime = 0;  // DOS date-time
    UINT UnpVer = 0;
    UINT Method = 0;
    UINT FileAttr = 0;  // 0x10 for a folder, else 0x20
};

HANDLE RAROpenArchiveEx(RAROpenArchiveDataEx* data);
// The password the library decrypts with, set before the first header is
// read. libarchive takes it, but its RAR reader decrypts nothing: an
// archive whose headers are encrypted answers ERAR_MISSING_PASSWORD at the
// first header without a password and ERAR_UNKNOWN_FORMAT with one.
void RARSetPassword(HANDLE h, const char* password);
int RARCloseArchive(HANDLE h);
int RARReadHeaderEx(HANDLE h, RARHeaderDataEx* header);
// Operation RAR_EXTRACT writes the entry to DestName (when given) or to
// DestPath joined with the entry's own name; RAR_TEST and RAR_SKIP decode
// it without writing (its data still reach the callback).
int RARProcessFile(HANDLE h, int operation, const char* destPath, const char* destName);
void RARSetCallback(HANDLE h, UNRARCALLBACK callback, LPARAM userData);
// The library's own words for why the last RARReadHeaderEx or
// RARProcessFile on the handle failed ("File CRC error", "Invalid header
// size"); "" after a success or when it gave none.
std::string RARLibraryError(HANDLE h);
// Shows the library the given bytes in place of those of the volume (its
// name as opened or asked for) at offset at, whenever it reads there: a
// header it would refuse, as it can read it.
void RARShowBytes(HANDLE h, const std::string& volume, std::int64_t at, const std::string& bytes);
// Bounds the heap memory the library may hold while it reads the archive
// (its buffers, dictionary, decoders' models and filters), from then on;
// until then it may hold what opening an archive takes (16 MB). A request
// past the bound fails in the library, which says so in its own words
// ("Bad RAR file data"), and the call answers ERAR_NO_MEMORY.
void RARSetMemoryLimit(HANDLE h, std::uint64_t bytes);
// The largest request the bound refused on the handle; 0 while none was.
std::uint64_t RARMemoryRefused(HANDLE h);
// The volume after name in its set, as RAR names them. In a set numbered
// by name (main header flag 0x10, RAR 3 and later) the last number before
// the extension counts up at its width and grows by a digit after nines
// (arc.part1.rar, arc.part2.rar ... arc.part10.rar; arc.000.rar,
// arc.001.rar; a self-extracting arc.part1.exe is followed by
// arc.part2.rar). Otherwise, or where the name holds no number, the
// extension counts: arc.rar (or arc.exe) is followed by arc.r00 ... arc.r99,
// then arc.s00. An extension of three digits counts up in either kind of
// set (arc.000, arc.001; arc2007.001, arc2007.002), as volumes renamed so
// are found. The letters keep their case. Empty when nothing follows.
std::string RARNextVolumeName(const std::string& name, bool numbered);
// Whether the library decodes data packed by the given unpack version
// (the file header's "version needed", 15 for RAR 1.5, 20 and 26 for RAR
// 2.0, 29 for RAR 2.9 to 4) with the given method (0x30 stored, 0x31 to
// 0x35 packed). libarchive's RAR reader has the decoder of 2.9 alone;
// stored data it gives whatever the version.
bool RARLibraryDecodes(int unpackVersion, int method);
// -1 without the library; otherwise libarchive's version number (3006002
// for 3.6.2), 0 when the library does not tell it.
int RARGetDllVersion();

// Whether libarchive loads, with every entry point the functions call.
bool RARLibraryAvailable();
// The library's file name and the Debian package that installs it.
const char* RARLibraryFile();
const char* RARLibraryPackage();
// Why it does not load, in the loader's words ("" while it does).
std::string RARLibraryReason();
