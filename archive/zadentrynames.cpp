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

std::string TUnnamedEntries::Next()
{
    ++m_given;
    return m_given == 1 ? std::string("unnamed") : "unnamed-" + std::to_string(m_given);
}

std::string TUnnamedEntries::Remark(int number, const std::string& given)
{
    return "entry " + std::to_string(number) + " of the archive has no name; it is listed and extracted as " + given;
}

std::string TEntryNaming::Of(std::string name, bool folder, std::string& remark)
{
    remark.clear();
    ++m_entries;
    if (!name.empty() || folder)
        return name;
    name = m_unnamed.Next();
    remark = TUnnamedEntries::Remark(m_entries, name);
    return name;
}
