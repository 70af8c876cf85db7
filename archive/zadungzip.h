// The extractor of compressed files, TUnGZip: gzip files (every member
// decoded and checked against its trailer, so a damaged member that wrote
// bytes fails the entry; bytes after the last whole member that begin no
// member gzip reads are said in gzip's words, the entry kept) and compress
// files (.Z, through the LZW decoder). A file holds one entry, named by
// GzipEntryName.
//
// When the decoded data is a TAR archive and OnNestedTarFile says so, the
// TAR file is extracted as well, by an inner TUnTar that keeps this
// component's target, masks, UseStoredDirs and events; the TAR file stays
// where it was written. A test run (ExtractToVerify) writes the TAR file to
// the temporary folder, tests its entries and removes it. Without the event
// the TAR file is the result, and 25270 notes the missing handler.
#pragma once

#include "archive/zadunbase.h"

#include <functional>
#include <memory>
#include <string>

using TOnNestedTarFile = std::function<void(TObject* sender, const std::string& fileName, bool& doUnTar)>;
using TOnChangeArchive = std::function<void(TObject* sender, const std::string& archiveName, TArcType type)>;

class TUnGZip : public TUnBase {
public:
    using TUnBase::TUnBase;

    bool SupportsType(TArcType type) const override;
    void _Extract(TStream32*& inStream, TStream32* outStream) override;
    bool NamesAreFileNames() const override { return true; }

    TOnNestedTarFile OnNestedTarFile;
    TOnChangeArchive OnChangeArchive;
    // How the options form would have a TAR file unpacked from the archive
    // removed. It is kept for the form alone: no extraction removes a file
    // it wrote, so the TAR file of a nested extraction stays where it was
    // written, under either value.
    TDeleteOptions GzTarDeleteOptions = doFinal;

private:
    // Decodes the entry into outStream; true when all of it decoded and checked.
    bool Decode(TStream32* inStream, TStream32*& outStream, std::uint16_t magic);
    // Asks, once the first block is decoded, whether a TAR archive in it is
    // unpacked (m_doUnTar), and opens the temporary TAR file a test run needs.
    void DecideNestedTar();
    void ExtractNestedTar(const std::string& tarFile);
    std::string m_head;  // the first 512 decoded bytes, to recognise a TAR archive
    bool m_doUnTar = false;
    std::unique_ptr<TStream32> m_tarFile;  // the temporary TAR file of a test run
    std::string m_tarName;
    TEntryStamp m_stamp;
};
