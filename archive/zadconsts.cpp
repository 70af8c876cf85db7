// The library's message table and the display names of the archive types.

#include "zadconsts.h"

#include <algorithm>
#include <iterator>

namespace {

// Pairs a message id with its text; the table built from it must stay in ascending id order,
// because LoadResString finds entries by binary search and an entry out of order can be missed.
struct Message {
    // The numbers the header's named E_ constants use, for example E_BADHEADR is 25114, which maps
    // to "Bad file header".
    int id;
    // Points at a string literal with static storage; LoadResString copies it into a std::string
    // on each lookup.
    const char* text;
};

// Sorted by id for the binary search below.
constexpr Message kMessages[] = {
    {25101, "64 bit hearder"},
    {25102, "32 bit header"},
    {25103, "Error loading the ACE 2 decompression library"},
    {25104, "Unable to read archive file list"},
    {25106, "File is read-only"},
    {25107, "File is hidden"},
    {25108, "File is a SysFile"},
    {25110, "File is a directory"},
    {25112, "File is a VolumeID"},
    {25113, "Invalid file attribute"},
    {25114, "Bad file header"},
    {25115, "Bad offset to local header"},
    {25116, "Bad block"},
    {25120, "Bad Huffman code"},
    {25121, "Invalid code encountered"},
    {25122, "Invalid comment header"},
    {25123, "No BEGIN line"},
    {25134, "Incorrect number of bits"},
    {25135, "Broken multi-volume chain"},
    {25136, "Error writing to file"},
    {25137, "Cabinets in the set do not have the same reserved space"},
    {25138, "Error closing file"},
    {25139, "Incomplete code set"},
    {25140, "Corrupt input"},
    {25150, "Error creating dir"},
    {25151, "File fails CRC check"},
    {25152, "File contains invalid decode tree"},
    {25153, "Decompression error"},
    {25154, "Error writing spanned-disk label"},
    {25155, "Disks contains neither label nor serial numbers to compare"},
    {25156, "Not enough disk space"},
    {25157, "Unable to create directory"},
    {25158, "Invalid directory"},
    {25159, "Invalid directory... defaulting to current"},
    {25160, "Disk full"},
    {25170, "is not accessible"},
    {25171, "disk is write protected"},
    {25172, "EOF not found"},
    {25176, "Unexpected end of file"},
    {25177, "Unexpected end of line"},
    {25178, "EOL not found"},
    {25179, "EOF not found"},
    {25180, "Error deleting file(s)"},
    {25190, "Command exec failed"},
    {25191, "Same input and output file-names"},
    {25192, "File not found"},
    {25193, "File size different"},
    {25194, "FileSize exceeds OS's support"},
    {25230, "Warning, unknown flags"},
    {25231, "Warning"},
    {25232, "Flat ScrollBar requires COMCTL32.dll version 4.71 or above."},
    {25235, "Error opening file"},
    {25236, "Error reading file or unexpected end of file"},
    {25237, "Error creating file"},
    {25238, "Header CRC error"},
    {25239, "Header ID error"},
    {25240, "Unexpected line break"},
    {25241, "Line found before 'BEGIN'"},
    {25242, "Skipped illegal char"},
    {25243, "Index out of bounds"},
    {25244, "Invalid or unsupported archive type for this operation"},
    {25245, "Invalid file name"},
    {25246, "Invalid length in send_bits"},
    {25247, "Inconsistent bit counts - gencodes"},
    {25248, "Bad lengths"},
    {25249, "Inconsistant local header"},
    {25250, "Insufficient lookahead"},
    {25251, "Maximum volumes 999"},
    {25252, "Entry data overlaps another entry (possible zip bomb)"},
    {25253, "Out of memory"},
    {25254, "Out of memory while expanding memory stream"},
    {25255, "Uninitialized TMemoryStream object"},
    {25256, "Max file size exceeded"},
    {25258, "Uninitialized TFileStream object"},
    {25259, "Header not found. File may be corrupt"},
    {25260, "RAR library not found"},
    {25261, "Cabinet library not found"},
    {25262, "Ace.dll or Unace?.dll not found"},
    {25264, "Multi-Part GZIP files not supported"},
    {25265, "Too many nested dirs"},
    {25266, "Nothing to decode"},
    {25267, "Password not assigned"},
    {25268, "Nothing to do"},
    {25270, "Required event not assigned"},
    {25271, "Required property not assigned"},
    {25280, "Open quote, but no close quote"},
    {25281, "Open paran, but no close paran"},
    {25290, "Password protected"},
    {25293, "Seek error"},
    {25294, "Ambiguous Shannon-Fano decode tree encountered"},
    {25295, "No desktop folder"},
    {25296, "Error getting SHGetSpecialFolderLocation"},
    {25297, "Error getting Shell memory allocator"},
    {25298, "Size to small"},
    {25299, "FileSize not support for this format"},
    {25303, "Illegal text for search mode"},
    {25305, "Stack overflow"},
    {25310, "Stream read/write error"},
    {25324, "Streaming not supported with this archive type"},
    {25325, "Hardware does not support high performance timing"},
    {25326, "Unsupported compression method"},
    {25327, "Unknown file type"},
    {25328, "Unsupported version"},
    {25350, "Error updating archive"},
    {25355, "Unknown error"},
    {25402, "Version error"},
    {25443, "User canceled"},
    {25446, "Volume is out of sequence"},
    {25450, "Requires Win32 api"},
    {25901, "Extraction of this cabinet requires first disk of set"},
    {25902, "Previous volume in set"},
    {25903, "Next volume in set"},
    {25904, "Cabinet does not belong with this set"},
    {25905, "Insert FIRST diskette of this archive set"},
    {25906, "Insert LAST disk of this archive set"},
    {26000, "All_files (*.*)|*.*"},
    {26001, "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.cab;*.enc;*.exe;*.gz;*.ha;*.jar;*.lha;*.lzh;*.mbf;*.mim;*.pak;*.pk3;*.pk_;*.rar;*.tar;*.tgz;*.uue;*.war;*.xxe;*.z;*.zip;*.zlib;*.zoo"},
    {26002, "Executables (*.exe)"},
    {26517, "Invalid password"},
    {26522, "Password failed"},
    {26800, "Skipped File"},
    {26859, "Nothing to do"},
    {26899, "Directory does not exist... Create?"},
};

// Indexed directly by a TArcType value, so the entries must follow the enum's order one for one:
// there are 36 names for atNA (0) through atZoo (35), and atRar (26) gives "RAR       ". More
// initializers than atArcTypeCount would not compile, and fewer would leave null pointers at the
// end. Most names are padded to ten characters so that they line up in columns.
constexpr const char* kArcTypeNames[atArcTypeCount] = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ", "ARC       ",
    "ARC SFX   ",  "ARJ       ", "ARJ SFX   ", "Base64    ", "BH        ", "BH  SFX   ", "CAB       ",
    "CAB SFX   ",  "GZip      ", "HA        ", "Java JAR  ", "JJAR SFX  ", "LHA       ", "LHA SFX   ",
    "LZH       ",  "LZH SFX   ", "MsGZ     \t", "PAK       ", "PAK SFX   ", "RAR       ", "RAR SFX   ",
    "TAR       ",  "TarGzip   ", "UUE       ", "ZIP       ", "ZIP SFX   ", "Zip Span  ", "Zip MVol  ",
    "ZOO       ",
};

}  // namespace

// Finds an id by binary search over the sorted table and returns a copy of its text, or an empty
// string when no entry has that id.
std::string LoadResString(int id)
{
    // The comparator takes a table entry and the searched value, so lower_bound returns the first
    // entry whose id is not below the one sought; for 25105, which has no entry, that is the 25106
    // entry.
    const auto* it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                                      [](const Message& m, int v) { return m.id < v; });
    // Both tests are needed: an id above 26899 returns the end iterator, and an id that falls
    // between entries lands on the next larger one, as 25105 lands on 25106, whose id does not
    // match.
    if (it != std::end(kMessages) && it->id == id)
        return it->text;
    // An unknown id yields "" rather than an error, so callers cannot tell an unused id from a
    // message with empty text.
    return {};
}

// Returns an empty string for any value outside the table instead of indexing past it.
const char* ArcTypeNameOf(TArcType t)
{
    // TArcType has int as its underlying type, so a value cast from an arbitrary integer can be
    // negative or at least atArcTypeCount; both are caught here.
    if (t < 0 || t >= atArcTypeCount)
        return "";
    return kArcTypeNames[t];
}

// Builds the method description used in unsupported-method reports from a name that may be empty
// and a number.
std::string MethodWords(const std::string& name, long number)
{
    // std::to_string prints the number in decimal with its sign, so 12 gives "method 12" and -1
    // gives "method -1".
    const std::string id = "method " + std::to_string(number);
    // For "BZip2" and 12 this gives "BZip2, method 12"; for an empty name it gives "method 12"
    // alone, with no leading comma.
    return name.empty() ? id : name + ", " + id;
}
