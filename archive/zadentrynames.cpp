/*
 * Cuts stored names at a NUL byte, shortens long names for messages, and names entries stored
 * without a name. TEntryNaming counts every entry passed to Of and hands nameless non-folder ones
 * to TUnnamedEntries, whose own counter sets the suffix. Of must be called once per entry, in
 * archive order.
 */
#include "archive/zadentrynames.h"

std::string NameBeforeNul(const std::string& stored, std::size_t& cutAt)
{
    cutAt = stored.find('\0');
    return cutAt == std::string::npos ? stored : stored.substr(0, cutAt);
}

std::string NulCutRemark(std::size_t cutAt)
{
    return "its stored name holds a NUL byte after " + std::to_string(cutAt) +
           (cutAt == 1 ? " byte" : " bytes") + "; the name is taken up to it";
}

std::string NameForMessage(const std::string& name)
{
    constexpr std::size_t kKeep = 120;
    if (name.size() <= 3 * kKeep)
        return name;
    const auto continuation = [&name](std::size_t at) {
        return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
    };
    std::size_t head = kKeep;
    // Step back over UTF-8 continuation bytes (10xxxxxx) so the head cut falls where a character
    // begins.
    while (head > 0 && continuation(head))
        --head;
    std::size_t tail = name.size() - kKeep;
    // Likewise move the tail forward, so it starts on a whole character.
    while (tail < name.size() && continuation(tail))
        ++tail;
    return name.substr(0, head) + "\u2026" + name.substr(tail);
}

std::string TUnnamedEntries::Next()
{
    ++m_given;
    // The first nameless entry gets "unnamed", the third gets "unnamed-3".
    return m_given == 1 ? std::string("unnamed") : "unnamed-" + std::to_string(m_given);
}

std::string TUnnamedEntries::Remark(int number, const std::string& given)
{
    return "entry " + std::to_string(number) + " of the archive has no name; it is listed and extracted as " + given;
}

std::string TEntryNaming::Of(std::string name, bool folder, std::string& remark)
{
    remark.clear();
    // This counts before the name test, so the remark's place also counts named entries and
    // folders.
    ++m_entries;
    if (!name.empty() || folder)
        return name;
    name = m_unnamed.Next();
    remark = TUnnamedEntries::Remark(m_entries, name);
    return name;
}
