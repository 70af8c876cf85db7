// The compressed record on the real clipboard (Qt's, offscreen).
#include "archive/zadclipboard.h"
#include "archive/zaddeflate.h"
#include "ole/ole2.h"
#include "gui/forms.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// One application object for the whole process, made on first use and never deleted, so it exists
// before any clipboard access.
TApplication& App()
{
    static TApplication* app = new TApplication();
    return *app;
}

// Copies the stream's whole memory, whatever its current Position.
std::string MemText(TMemoryStream32& m)
{
    return std::string(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.Size()));
}

class DeflateClipboard : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // The clipboard is cleared after each test so no test sees another's data.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

}  // namespace

TEST_F(DeflateClipboard, RecordRoundTripsThroughTheClipboard)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    // About 2000 short numbered lines, packed with both deflate types in turn.
    for (TDeflateType type : {dtDeflateS, dtDeflateX}) {
        TMemoryStream32 src;
        src.WriteBuffer(text.data(), text.size());
        src.SetPosition(0);
        std::int64_t packed = 0;
        const std::uint32_t crc = zadCompress_StreamToClipboard(&src, text.size(), packed, type);
        // The CRC must differ from 0xFFFFFFFF, which is the failure result seen for empty input
        // below.
        EXPECT_NE(crc, 0u);
        EXPECT_NE(crc, 0xFFFFFFFFu);
        // For dtDeflateS the packed size is not smaller than the text; for dtDeflateX it is.
        EXPECT_EQ(packed < static_cast<std::int64_t>(text.size()), type != dtDeflateS);
        // Another program sees the record under its format name.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        // The block holds 13 bytes before the packed data and one byte after it.
        EXPECT_EQ(mime->data("application/x-vistrel-VirOV_CompressedData").size(), 13 + packed + 1);

        TMemoryStream32 back;
        EXPECT_EQ(zadDecompress_StreamFromClipboard(&back), crc);
        EXPECT_EQ(MemText(back), text);
    }
    TMemoryStream32 empty;
    std::int64_t packed = 0;
    // Zero-length input gives the failure value 0xFFFFFFFF.
    EXPECT_EQ(zadCompress_StreamToClipboard(&empty, 0, packed, dtDeflateN), 0xFFFFFFFFu);
}

TEST_F(DeflateClipboard, ForeignOrMissingDataLeavesTheDestinationAlone)
{
    auto* mime = new QMimeData();
    // Data under the right format that is not a record makes decompression fail while the
    // destination keeps its "x".
    mime->setData("application/x-vistrel-VirOV_CompressedData", QByteArray("NOT A RECORD AT ALL"));
    QGuiApplication::clipboard()->setMimeData(mime);
    TMemoryStream32 dest;
    dest.WriteBuffer("x", 1);
    EXPECT_EQ(zadDecompress_StreamFromClipboard(&dest), 0xFFFFFFFFu);
    EXPECT_EQ(MemText(dest), "x");

    QGuiApplication::clipboard()->setText("plain text only");
    EXPECT_EQ(zadDecompress_StreamFromClipboard(&dest), 0xFFFFFFFFu);
    EXPECT_EQ(MemText(dest), "x");
}

TEST_F(DeflateClipboard, StreamsTravelUnderTheCompressedDataFormat)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString mimeType = "application/x-vistrel-VirOV_CompressedData";
    TMemoryStream32 src;
    src.WriteBuffer("abcdef", 6);
    // Only the first count bytes go.
    ASSERT_TRUE(CopyStreamToClipboard(&src, 3));
    EXPECT_NE(CF_COMPRESSED_DATA, 0u);
    // The format id equals what registering the same name again returns.
    EXPECT_EQ(CF_COMPRESSED_DATA, RegisterClipboardFormatA("VirOV_CompressedData"));
    EXPECT_EQ(clipboard->mimeData()->data(mimeType), QByteArray("abc"));
    // A count beyond the stream is refused and the clipboard stays.
    clipboard->setText("kept");
    EXPECT_FALSE(CopyStreamToClipboard(&src, 7));
    EXPECT_FALSE(CopyStreamToClipboard(&src, -1));
    EXPECT_EQ(clipboard->text(), "kept");

    // Read back whole, the position at the start; another program's block too.
    auto* mime = new QMimeData();
    mime->setData(mimeType, QByteArray("from elsewhere"));
    clipboard->setMimeData(mime);
    TMemoryStream32 back;
    // The block is read back whole, with the stream's position reset to 0.
    ASSERT_TRUE(CopyStreamFromClipboard(&back));
    EXPECT_EQ(MemText(back), "from elsewhere");
    EXPECT_EQ(back.Position(), 0);

    // No such data, or an empty block: false, the stream untouched.
    clipboard->setText("plain text only");
    EXPECT_FALSE(CopyStreamFromClipboard(&back));
    mime = new QMimeData();
    mime->setData(mimeType, QByteArray());
    clipboard->setMimeData(mime);
    // Both a missing format and an empty block give false, and the stream keeps its earlier
    // contents.
    EXPECT_FALSE(CopyStreamFromClipboard(&back));
    EXPECT_EQ(MemText(back), "from elsewhere");
}
