// The cabinet extractor TUnCab, over the cabinet decompression interface
// (platform/cabinet, libmspack). A counting pass sizes the selected files
// of a cabinet, then the extraction pass decodes them; a set of cabinets
// is followed cabinet by cabinet, the next one named by the header (its
// file-name part only, in the set's folder) and offered through
// OnNextVolume. A cabinet opened in the middle of its set is extracted
// from the set's first cabinet, found back along the previous-cabinet
// names; a missing first part is reported (25901), and each file that
// begins in a cabinet the run did not read fails by name (25135).
//
// A file passes its test only when the library decoded it with its
// checksums holding and gave as many bytes as it declares; one that fails
// leaves no file and is named with what the library found wrong. A cabinet
// the library cannot read names each selected file its header lists, with
// what is wrong with the header. A refused name, or an output that does not open, skips
// that file alone.
//
// The library reads each cabinet through a view: from behind its stub, and
// with file entries the header puts apart from the folder entries shown
// right after them, the only place the library reads them from.
//
// The library's files go through one TStreamCabinetFileHandler and its
// memory through StdFciAlloc/StdFciFree (archive/zadcabgbls.h). An error
// record the run cannot go on from is reported (25116, "Cabinet error %d
// (type %d)") and ends the run as an ECabinetError.
//
// The library is optional: loaded at the first extraction or question, not
// when the program starts. Without it an extraction reports 25261 "Cabinet
// library not found" with what to install, and extracts nothing; the
// lister, which reads the headers itself, still lists cabinets.
#pragma once

#include "archive/zadunbase.h"

#include <memory>
#include <string>

// Whether the cabinet library loads (it is loaded by the first question).
bool IsUNCABDLLAvailable();
// What brings a missing cabinet library: "install the package libmspack0
// (libmspack.so.0)".
std::string CabinetLibraryRemedy();

class TStreamCabinetFileHandler;
// The handler through which every cabinet extraction opens its files.
TStreamCabinetFileHandler& CabinetFileHandler();

class TUnCab : public TUnBase {
public:
    explicit TUnCab(TComponent* owner = nullptr);
    ~TUnCab() override;

    bool SupportsType(TArcType type) const override;
    void _Extract(TStream32*& inStream, TStream32* outStream) override;

    // The library's notifications of the extraction pass.
    virtual void DoCabinetInfo(const std::string& nextCabinet, const std::string& nextDisk, const std::string& cabinetPath,
                               int setId, int cabinetIndex, bool& abort);
    // Answers whether the file is decoded (its output then open).
    virtual bool DoExtractFile(const std::string& storedName, std::int64_t size, WORD date, WORD time, WORD attributes);
    virtual void DoCloseOutFile(bool decoded, WORD date, WORD time, WORD attributes, bool& abort);
    // The next cabinet of the set: name and path in, the ones to use out.
    virtual void DoNextCabinet(std::string& nextCabinet, std::string& cabinetPath, bool& abort);
    // A selected file whose data begin in the cabinet before this one,
    // which the run did not read (previous: the name the header gives).
    void FailContinuedFile(const std::string& name, const std::string& previous);

    // For the library's callbacks (one cabinet run at a time).
    struct TState;
    std::unique_ptr<TState> State;

private:
    // The first cabinet of the set the cabinet belongs to, followed back
    // from it; the cabinet itself when it is the first or the way back is
    // broken (reported).
    std::string FirstCabinetOfSet(const std::string& cabinet);
    bool ContextNeeded();
    bool IsCabinet(const std::string& fileName);
    // The counting pass over one cabinet; false after reporting when the
    // library cannot read it.
    bool BuildRecoveryHeadArray(const std::string& cabinetFile);
    // Reports what the library's error record says; false when it failed.
    bool CabCheck(bool ok);
    // Names the selected files the run did not reach before a missing
    // cabinet and ends each as failed.
    void ReportUnreached();
    // Reports a file that was not decoded, and why (under code), and ends
    // it as failed.
    void FailUndecoded(const std::string& name, const std::string& why, int code);
    // Names each selected file of a cabinet the library cannot read, with
    // what is wrong with its header, and ends it as failed.
    void FailUnreadableCabinet();
};
