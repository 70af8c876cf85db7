#include "archive/zadzipnames.h"

bool ZipIsFolder(const std::string& name, std::uint16_t versionMadeBy, std::uint32_t externalAttr, std::int64_t packed,
                 std::int64_t unpacked)
{
    if (!name.empty() && name.back() == '/')
        return true;
    const std::uint32_t kind = (externalAttr >> 16) & 0170000;
    if (ZipHostCoding(versionMadeBy) == ncUtf8 && kind != 0)
        return kind == 0040000;
    return (externalAttr & 0x10) && packed == 0 && unpacked == 0;
}

std::string TZipEntryNames::Of(const std::string& rawName, std::uint16_t flags, TNameCoding hostCoding,
                               const TNameDecoder& names, bool translate, const std::uint8_t* extra,
                               std::size_t extraLen, bool folder, std::string& remark)
{
    remark.clear();
    ++m_entries;
    std::size_t cutAt = std::string::npos;
    const std::string stored = NameBeforeNul(rawName, cutAt);
    // A Unicode path field is bound to the name as stored, NUL and all, and
    // stands in for it; its own text is UTF-8, taken up to a NUL as well.
    const std::string unicode = (flags & 0x0800) ? std::string() : ZipUnicodePath(extra, extraLen, rawName);
    std::string name;
    if (unicode.empty()) {
        name = ZipEntryName(stored, flags, hostCoding, names, translate, nullptr, 0);
    } else {
        std::size_t unicodeCut = std::string::npos;
        name = ZipEntryName(NameBeforeNul(unicode, unicodeCut), 0x0800, hostCoding, names, translate, nullptr, 0);
    }
    if (cutAt != std::string::npos)
        remark = NulCutRemark(cutAt);
    if (!name.empty() || folder)
        return name;
    name = m_unnamed.Next();
    remark = TUnnamedEntries::Remark(m_entries, name);
    return name;
}
