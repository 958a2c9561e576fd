// Reading fsstat and istat reports recorded from The Sleuth Kit 4.11, including shapes that
// small test images cannot produce (cluster numbers of ten and more digits).
#include "engine/location/sleuthkit_output.h"

#include <gtest/gtest.h>

#include "engine/base/tavrin_error.h"

namespace tavrin {
namespace {

// The value is whatever follows the label, with the blanks around it and a carriage return taken
// off, so its width does not matter. A line without the label gives no value, which callers can
// tell from an empty one.
TEST(ValueAfterLabel, ReadsWholeValuesWhateverTheirWidth) {
    EXPECT_EQ(valueAfterLabel("File System Type: NTFS", "File System Type:"), "NTFS");
    EXPECT_EQ(valueAfterLabel("Sector Size: 4096", "Sector Size:"), "4096");
    EXPECT_EQ(valueAfterLabel("Cluster Size: 2097152\r", "Cluster Size:"), "2097152");
    EXPECT_EQ(valueAfterLabel("  Sector Size:   512  ", "Sector Size:"), "512");
    // A unit behind the number stays in the value; leadingDecimal, tested below, takes the number
    // out of such a text.
    EXPECT_EQ(valueAfterLabel("Size of MFT Entries: 4096 bytes", "Size of MFT Entries:"),
              "4096 bytes");
    EXPECT_EQ(valueAfterLabel("Total Sector Range: 0 - 16382", "Sector Size:"), std::nullopt);
}

TEST(Decimal, DigitsOnlyWithin64Bits) {
    EXPECT_EQ(parseDecimal("0"), 0U);
    // This is 2^64 - 1, the largest value that fits. One more gives no value instead of wrapping
    // round to 0.
    EXPECT_EQ(parseDecimal("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(parseDecimal("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parseDecimal(""), std::nullopt);
    EXPECT_EQ(parseDecimal("File not found"), std::nullopt);
    // The whole text must be digits, so the 64 in front is not taken on its own.
    EXPECT_EQ(parseDecimal("64 65"), std::nullopt);
    EXPECT_EQ(parseDecimal("-1"), std::nullopt);
    // In contrast to parseDecimal, this takes the digits at the start and passes over what
    // follows, but it still needs at least one digit.
    EXPECT_EQ(leadingDecimal("1024 bytes"), 1024U);
    EXPECT_EQ(leadingDecimal("bytes"), std::nullopt);
}

// "istat -r" of a fragmented file with a non-resident alternate data stream.
constexpr std::string_view kFragmentedWithStream =
    "MFT Entry Header Values:\n"
    "Entry: 70        Sequence: 1\n"
    "Attributes: \n"
    "Type: $STANDARD_INFORMATION (16-0)   Name: N/A   Resident   size: 48\n"
    "Type: $FILE_NAME (48-3)   Name: N/A   Resident   size: 80\n"
    "Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 12000  init_size: 12000\n"
    "  Starting address: 1190, length: 5  \n"
    "  Starting address: 12345678901, length: 7  \n"
    "Type: $DATA (128-4)   Name: Zone.Identifier   Non-Resident   size: 9000  init_size: 9000\n"
    "  Starting address: 5301, length: 9  \n";

TEST(UnnamedData, TakesTheFilesOwnRunsAndPassesOverNamedStreams) {
    // The report also has a named stream with a run of its own at 5301. Just two runs may come
    // back, in the order of the file's bytes.
    const DataAttribute data = unnamedDataAttribute(kFragmentedWithStream);
    ASSERT_TRUE(data.found);
    EXPECT_FALSE(data.resident);
    ASSERT_EQ(data.runs.size(), 2U);
    EXPECT_EQ(data.runs[0].startCluster, 1190U);
    EXPECT_EQ(data.runs[0].length, 5U);
    // This number needs more than 32 bits, so it also shows that the cluster is not cut to a
    // narrower type.
    EXPECT_EQ(data.runs[1].startCluster, 12345678901ULL);
    EXPECT_EQ(data.runs[1].length, 7U);
    EXPECT_EQ(data.size, 12000U);  // the size, not the initialised size, nor the stream's
}

TEST(UnnamedData, ReadsLongClusterNumbersWhole) {
    const DataAttribute data = unnamedDataAttribute(
        "Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 4096  init_size: 4096\n"
        "  Starting address: 98765432109876, length: 1  \n");
    ASSERT_EQ(data.runs.size(), 1U);
    EXPECT_EQ(data.runs[0].startCluster, 98765432109876ULL);
}

TEST(UnnamedData, SparseRunHasNoCluster) {
    const DataAttribute data = unnamedDataAttribute(
        "Type: $DATA (128-2)   Name: N/A   Non-Resident, Sparse   size: 74536  init_size: 74536\n"
        "  Starting address: X, length: 64  Sparse\n"
        "  Starting address: 1202, length: 9  \n");
    ASSERT_EQ(data.runs.size(), 2U);
    // The address "X" gives a run without a cluster, but the run keeps its place and length.
    // Without those 64 clusters the run at 1202 would seem to hold the start of the file.
    EXPECT_EQ(data.runs[0].startCluster, std::nullopt);
    EXPECT_EQ(data.runs[0].length, 64U);
    EXPECT_EQ(data.runs[1].startCluster, 1202U);
}

TEST(UnnamedData, ResidentDataBesideANonResidentStream) {
    const DataAttribute data = unnamedDataAttribute(
        "Type: $DATA (128-2)   Name: N/A   Resident   size: 5\n"
        "Type: $DATA (128-4)   Name: ads   Non-Resident   size: 9000  init_size: 9000\n"
        "  Starting address: 5292, length: 9  \n");
    ASSERT_TRUE(data.found);
    EXPECT_TRUE(data.resident);
    // The run at 5292 belongs to the stream, and must not be attached to the resident data listed
    // before it.
    EXPECT_TRUE(data.runs.empty());
    EXPECT_EQ(data.size, 5U);
}

TEST(UnnamedData, MftEntryRunListStopsBeforeItsBitmap) {
    const DataAttribute data = unnamedDataAttribute(
        "Type: $DATA (128-1)   Name: N/A   Non-Resident   size: 148480  init_size: 148480\n"
        "  Starting address: 16, length: 75  \n"
        "  Starting address: 196, length: 48  \n"
        "Type: $BITMAP (176-3)   Name: N/A   Non-Resident   size: 24  init_size: 24\n"
        "  Starting address: 8, length: 1  \n");
    // The next "Type:" line ends the attribute, so the bitmap's run at 8 is not counted as a
    // third.
    ASSERT_EQ(data.runs.size(), 2U);
    EXPECT_EQ(data.runs[1].startCluster, 196U);
}

TEST(UnnamedData, FolderHasNone) {
    const DataAttribute data = unnamedDataAttribute(
        "Type: $INDEX_ROOT (144-1)   Name: $I30   Resident   size: 48\n"
        "Type: $DATA (128-5)   Name: stream   Resident   size: 3\n");
    // The entry does have a $DATA attribute, but a named one, and that does not count as the
    // file's own data.
    EXPECT_FALSE(data.found);
}

TEST(UnnamedData, AddressThatIsNotANumberIsAFailure) {
    // The address must not be read as 12 by stopping at the letter: that would point at a wrong
    // cluster without a sign of trouble.
    EXPECT_THROW(unnamedDataAttribute("Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 1\n"
                                      "  Starting address: 12a4, length: 1\n"),
                 TavrinError);
}

TEST(StreamOffset, MapsThroughEveryRun) {
    // 1024-byte clusters, 512-byte sectors; entries of 1024 bytes.
    const std::vector<DataRun> mft{{16, 75}, {196, 48}, {245, 22}};
    EXPECT_EQ(sectorOfStreamOffset(mft, 0, 1024, 512), 32U);
    // Offset 37 * 1024 lies in cluster 16 + 37 = 53, and with 2 sectors per cluster that is sector
    // 106.
    EXPECT_EQ(sectorOfStreamOffset(mft, 37 * 1024, 1024, 512), 32U + 74U);
    // The first byte past the first run already belongs to the second: 196 * 2 = 392.
    EXPECT_EQ(sectorOfStreamOffset(mft, 75 * 1024, 1024, 512), 392U);
    // Cluster 130 of the stream lies beyond both earlier runs: 130 - 75 - 48 = 7, so it is cluster
    // 245 + 7 = 252 and sector 504.
    EXPECT_EQ(sectorOfStreamOffset(mft, 130 * 1024, 1024, 512), 490U + 14U);
    // 4096-byte sectors and clusters, entries of 4096 bytes.
    EXPECT_EQ(sectorOfStreamOffset({{4, 64}}, 37ULL * 4096, 4096, 4096), 41U);
    // Three cases without an answer: an offset one cluster past the last run, an offset inside a
    // sparse run, and a cluster number whose sector does not fit in 64 bits. Each must throw,
    // since a returned number would be taken for a real sector.
    EXPECT_THROW(sectorOfStreamOffset(mft, 145 * 1024, 1024, 512), TavrinError);
    EXPECT_THROW(sectorOfStreamOffset({{std::nullopt, 4}, {9, 4}}, 0, 1024, 512), TavrinError);
    EXPECT_THROW(sectorOfStreamOffset({{~0ULL, 4}}, 0, 1024, 512), TavrinError);
}

}  // namespace
}  // namespace tavrin
