// The framework opens no stream for the types an outside library reads
// (ACE, cabinets, RAR); every other type gets the archive as a stream.
#include "../archive/lister_support.h"

#include "archive/zadunbase.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// An extractor that only notes what the framework handed it.
class TStreamProbe : public TUnBase {
public:
    using TUnBase::TUnBase;
    bool called = false;
    bool streamGiven = false;
    std::int64_t streamSize = -1;

protected:
    bool SupportsType(TArcType) const override { return true; }
    void _Extract(TStream32*& inStream, TStream32*) override
    {
        called = true;
        streamGiven = inStream != nullptr;
        if (inStream)
            streamSize = inStream->Size();
    }
};

TEST(WrapperArcType, TheFrameworkOpensNoStreamForAnOutsideLibrary)
{
    const struct {
        const char* fixture;
        TArcType type;
        bool wrapped;
    } cases[] = {
        {"rar/single.rar", atRar, true},
        {"cab/mszip.cab", atCab, true},
        {"list/files.ace", atAce, true},
        {"arc/mixed.arc", atArc, false},
        {"list/files.ha", atHA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(IsWrapperArcType(c.type), c.wrapped);
        TStreamProbe probe;
        probe.SetArchiveFile(FixturePath(c.fixture));
        ASSERT_EQ(probe.ArcType, c.type);
        probe.Extract();
        EXPECT_TRUE(probe.called);
        EXPECT_EQ(probe.streamGiven, !c.wrapped);
        if (!c.wrapped)
            EXPECT_EQ(probe.streamSize, static_cast<std::int64_t>(std::filesystem::file_size(FixturePath(c.fixture))));
    }
}

}  // namespace
