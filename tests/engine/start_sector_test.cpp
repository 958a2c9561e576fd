// Start sectors found with the real Sleuth Kit tools on NTFS images built for each test, with
// the windows platform kind injected: every answer is checked by reading the image at the
// sector found.
#include "engine/location/start_sector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/case_layout.h"
#include "engine/base/tavrin_error.h"
#include "support/ntfs_image.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::NtfsImage;
using test::NtfsLayout;
using test::patternBytes;
using test::RecordingOutput;
using test::TempDir;

const std::string kRule(45, '-');

std::string windowsToolFolder(const TempDir& dir) {
    return test::windowsSleuthKitFolder(dir.path()).string();
}

// Counts lines that equal the text as a whole; a line that just contains it is not counted.
std::uint64_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), line));
}

// Starts at the highest byte and shifts down to the lowest: the bytes 46 00 00 00 give 0x46, which
// is 70. The cast to unsigned char keeps a byte above 0x7f from being sign-extended and setting
// the upper bits.
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Asks ifind directly and not through the resolver, so the expected value is found independently.
// If the answer does not start with a number, stoull throws and the test fails there.
std::uint64_t inodeOnImage(const NtfsImage& image, const std::string& path) {
    const auto found = test::runCommand({"ifind", "-n", path, image.pathText()});
    return std::stoull(found.output);
}

// How many runs "istat -r" lists in the unnamed $DATA attribute of an entry, read from the
// raw report.
int runCount(const NtfsImage& image, std::uint64_t inode) {
    const auto report = test::runCommand({"istat", "-r", image.pathText(), std::to_string(inode)});
    const auto start = report.output.find("$DATA (128-");
    // The attribute's text ends at the next "Type:" line. If it is the last attribute, end is npos
    // and the length is then large enough to take the rest of the report.
    const auto end = report.output.find("\nType:", start);
    const std::string data = report.output.substr(start, end - start);
    int runs = 0;
    // The step ++at moves past the start of the match just found; without it the same match would
    // be found for ever.
    for (std::size_t at = 0; (at = data.find("Starting address", at)) != std::string::npos; ++at) {
        ++runs;
    }
    return runs;
}

// The length in clusters of the first run of an entry's unnamed $DATA attribute.
std::uint64_t firstRunLength(const NtfsImage& image, std::uint64_t inode) {
    const auto report = test::runCommand({"istat", "-r", image.pathText(), std::to_string(inode)});
    const auto data = report.output.find("$DATA (128-");
    const auto length = report.output.find("length: ", data);
    // The 8 skips the characters of "length: ", and stoull stops at the first character that is
    // not a digit.
    return std::stoull(report.output.substr(length + 8));
}

std::uint64_t firstMftCluster(const NtfsImage& image) {
    const auto report = test::runCommand({"fsstat", image.pathText()});
    // The colon right after "MFT" keeps a longer label that begins with the same words from
    // matching.
    const std::string label = "First Cluster of MFT: ";
    const auto at = report.output.find(label);
    // Without this check npos plus the label's length would wrap to a small offset, and a number
    // from the wrong place could be returned.
    if (at == std::string::npos) {
        throw std::runtime_error("fsstat names no MFT cluster");
    }
    return std::stoull(report.output.substr(at + label.size()));
}

// Bundles a resolver with the output and log it is given. Tests read what was printed from output
// after the calls. The resolver is declared last and so destroyed first, while the other two still
// exist.
class ResolverOnImage {
  public:
    // The map leads from a drive designator to the image that stands in for it; tests that use "*"
    // as the key reach the image through whatever drive letter they name.
    ResolverOnImage(const TempDir& dir, std::map<std::string, std::string> volumes,
                    PlatformKind platform = PlatformKind::Windows) {
        StartSectorSettings settings;
        settings.platform = platform;
        const std::string out = (dir / "out").string();
        std::filesystem::create_directories(out);
        // The two numbers come back in the log's name: "42" and "7" give
        // 42_7_FSStatdiskanalysis.log in the output folder.
        settings.driveLog = CaseLayout(out, "42", "7", PlatformKind::Linux).driveAnalysisLog();
        // The folder lies on C:, so that is the drive gatherTargetDrive analyses ahead of the
        // first file.
        settings.targetFolder = "C:\\Evidence";
        settings.tools = SleuthKitTools::forPlatform(platform, windowsToolFolder(dir));
        settings.driveVolumes = std::move(volumes);
        // With a scratch folder set, istat.temp is left there after a lookup, which one of the
        // tests checks.
        settings.scratchFolder = dir.path();
        resolver = std::make_unique<StartSectorResolver>(settings, output, log);
    }
    RecordingOutput output;
    RunLog log;
    std::unique_ptr<StartSectorResolver> resolver;
};

// One volume with every kind of file whose start the resolver must find.
class StartSectorOnImage : public ::testing::TestWithParam<NtfsLayout> {
  protected:
    // Sizes are given in clusters of the layout under test, so each file has the same shape on
    // every layout. Each content has its own pattern number, so bytes read at the wrong file's
    // sector do not pass for the right ones.
    void SetUp() override {
        image = std::make_unique<NtfsImage>(dir.path(), "volume.img", GetParam());
        const std::size_t cluster = static_cast<std::size_t>(GetParam().clusterSize);
        tiny = "resident text of a tiny file\n";
        // Three whole clusters and 100 bytes, so the last cluster is partly filled.
        oneRun = patternBytes(1, 3 * cluster + 100);
        firstFragment = patternBytes(2, 2 * cluster);
        secondFragment = patternBytes(3, 3 * cluster);
        withStream = patternBytes(4, 2 * cluster);
        sparseTail = patternBytes(6, 2 * cluster);
        const std::string stream = patternBytes(5, 2 * cluster);
        // A flat list of operations, each a name followed by its arguments, and their order
        // matters. The spacer goes between the two appends to frag.bin and takes up space after
        // its first part, so that the second part has to start elsewhere. The sparse file is
        // written at cluster 16 with nothing before it, which leaves a hole at its start.
        image->apply({"mkdir",
                      "Evidence",
                      "mkdir",
                      "Evidence/Ünïcødé 文件夹",
                      "append",
                      "Evidence/tiny.txt",
                      image->hostFile(tiny),
                      "append",
                      "Evidence/Ünïcødé 文件夹/bild ä.jpg",
                      image->hostFile(oneRun),
                      "append",
                      "Evidence/frag.bin",
                      image->hostFile(firstFragment),
                      "append",
                      "Evidence/spacer.bin",
                      image->hostFile(patternBytes(7, cluster)),
                      "append",
                      "Evidence/frag.bin",
                      image->hostFile(secondFragment),
                      "append",
                      "Evidence/withstream.doc",
                      image->hostFile(withStream),
                      "stream",
                      "Evidence/withstream.doc",
                      "Zone.Identifier",
                      image->hostFile(stream),
                      "append",
                      "Evidence/tinystream.txt",
                      image->hostFile("tiny with stream\n"),
                      "stream",
                      "Evidence/tinystream.txt",
                      "big",
                      image->hostFile(stream),
                      "writeat",
                      "Evidence/sparse.bin",
                      std::to_string(16 * cluster),
                      image->hostFile(sparseTail)});
        // Checks the fixture itself: if frag.bin came out in one piece, the tests would pass
        // without having tried a fragmented file. The sparse file must have exactly two runs, the
        // hole and the tail.
        ASSERT_GE(runCount(*image, inodeOnImage(*image, "Evidence/frag.bin")), 2);
        ASSERT_EQ(runCount(*image, inodeOnImage(*image, "Evidence/sparse.bin")), 2);
        run = std::make_unique<ResolverOnImage>(
            dir, std::map<std::string, std::string>{{"C:", image->pathText()}});
    }

    // A file that is not found is reported with its path and reason, but the test goes on with the
    // sector as returned; expectDataAt then stops at 0.
    std::uint64_t sector(const std::string& path) const {
        const StartSectorResult result = run->resolver->getStartSector(path);
        EXPECT_TRUE(result.found()) << path << ": " << result.notFound;
        return result.sector;
    }

    // An MFT entry takes 1024 bytes, or a whole sector where sectors are larger: 1024 with
    // 512-byte sectors, 4096 with 4096-byte ones.
    std::uint64_t entrySize() const {
        return static_cast<std::uint64_t>(std::max(1024, GetParam().sectorSize));
    }

    // The bytes at the sector are the file's first bytes.
    void expectDataAt(std::uint64_t sector, const std::string& content) const {
        // Sector 0 is what an unsuccessful lookup returns, so it is ruled out before the image is
        // read there.
        ASSERT_NE(sector, 0U);
        // Compares 512 bytes at most, so the check stays within one sector even on the layouts
        // with the smallest sectors.
        const std::size_t n = std::min<std::size_t>(content.size(), 512);
        EXPECT_EQ(image->bytesAt(sector, n), content.substr(0, n));
    }

    // The sector holds the start of the file's own MFT entry, which holds its data.
    void expectEntryAt(std::uint64_t sector, const std::string& inVolume,
                       const std::string& content) const {
        const std::string entry = image->bytesAt(sector, static_cast<std::size_t>(entrySize()));
        // An MFT entry starts with the signature "FILE". ASSERT stops here otherwise, because the
        // number read next would mean nothing.
        ASSERT_EQ(entry.substr(0, 4), "FILE");
        // The entry stores its own number at this offset. Comparing it with ifind's answer tells
        // the right entry from a neighbour, which would also start with "FILE".
        EXPECT_EQ(littleEndian32(entry, 0x2C), inodeOnImage(*image, inVolume));
        EXPECT_NE(entry.find(content.substr(0, 16)), std::string::npos);
    }

    // Declared first so that it is destroyed last, after the image and the resolver that work
    // inside this folder.
    TempDir dir;
    std::unique_ptr<NtfsImage> image;
    std::unique_ptr<ResolverOnImage> run;
    std::string tiny, oneRun, firstFragment, secondFragment, withStream, sparseTail;
};

TEST_P(StartSectorOnImage, FindsTheFirstBytesOfEveryKindOfFile) {
    StartSectorResolver& resolver = *run->resolver;
    expectDataAt(sector("C:\\Evidence\\Ünïcødé 文件夹\\bild ä.jpg"), oneRun);
    // A lower-case drive letter and forward slashes must lead to the same volume and file as the
    // usual Windows form.
    expectDataAt(sector("c:/Evidence/frag.bin"), firstFragment);
    expectDataAt(sector("C:\\Evidence\\withstream.doc"), withStream);
    // No sector holds the first bytes of a file that begins sparse: none is found, and why.
    const StartSectorResult sparse = resolver.getStartSector("C:\\Evidence\\sparse.bin");
    // Unlike a resident file, this one has no entry to fall back on that holds its data, so the
    // answer is 0 and a reason. As saidOnce is false, the reason belongs to this file and not to
    // the whole volume.
    EXPECT_EQ(sparse.sector, 0U);
    EXPECT_NE(sparse.notFound.find("no cluster for its first byte"), std::string::npos);
    EXPECT_FALSE(sparse.saidOnce);
    expectEntryAt(sector("C:\\Evidence\\tiny.txt"), "Evidence/tiny.txt", tiny);
    expectEntryAt(sector("C:\\Evidence\\tinystream.txt"), "Evidence/tinystream.txt",
                  "tiny with stream\n");
    // The drive was analysed once, for the first file.
    EXPECT_EQ(count(run->output.lines, "Analyzing Disk Structure..."), 1U);
    // Two of the six files are resident. The MFT's place is looked up for the first of them and
    // reused for the second.
    EXPECT_EQ(count(run->output.lines, "Need to Get MFT Lccation"), 1U);
}

TEST_P(StartSectorOnImage, PrintsItsStepsAndKeepsTheDriveLog) {
    StartSectorResolver& resolver = *run->resolver;
    // Two resident files, in this order, so that the expected lines show both the first search for
    // the MFT and its reuse.
    const std::uint64_t first = sector("C:\\Evidence\\tiny.txt");
    const std::uint64_t second = sector("C:\\Evidence\\tinystream.txt");
    // From here on this local name hides the helper sector(), so lookups through the helper have
    // to come before it.
    const int sector = GetParam().sectorSize;
    const int cluster = GetParam().clusterSize;
    // Clusters are turned into sectors: with 4096-byte clusters and 512-byte sectors, the MFT's
    // first cluster number is multiplied by 8.
    const std::uint64_t mftStart =
        firstMftCluster(*image) * static_cast<std::uint64_t>(cluster / sector);
    const std::string volume = image->pathText();
    const std::vector<std::string> expected{
        kRule,
        "Analyzing Disk Structure...",
        kRule,
        "C:",
        "Parsing FSSTAT Value",
        "File System Detected: NTFS",
        "Sector Size Detected: " + std::to_string(sector),
        "Cluster Size Detected: " + std::to_string(cluster),
        std::to_string(cluster / sector) + " Sectors per Cluster",
        "ifind.exe -a -n \"Evidence/tiny.txt\" " + volume,
        "Need to Get MFT Lccation",
        "MFT Starts at " + std::to_string(mftStart),
        "Start Sector: " + std::to_string(first),
        "ifind.exe -a -n \"Evidence/tinystream.txt\" " + volume,
        "Using previously identifed MFT location: " + std::to_string(mftStart),
        "Start Sector: " + std::to_string(second),
    };
    // Compares the whole list, so an extra, missing or reordered line fails as much as a changed
    // one.
    EXPECT_EQ(run->output.lines, expected);
    EXPECT_EQ(run->output.statuses,
              std::vector<std::string>{"Getting target drive's formating parameters..."});
    const auto log = test::readFile(resolver.driveLogFile());
    EXPECT_EQ(resolver.driveLogFile(), dir / "out" / "42_7_FSStatdiskanalysis.log");
    // rfind with position 0 tests the beginning alone: the log must start with fsstat's own first
    // heading, with nothing put before it.
    EXPECT_EQ(log.rfind("FILE SYSTEM INFORMATION", 0), 0U);
    EXPECT_TRUE(std::filesystem::exists(dir / "istat.temp"));

    const DriveGeometry* geometry = resolver.geometry("C:\\Evidence");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->volumePath, volume);
    EXPECT_EQ(geometry->fileSystemType, "NTFS");
    // The geometry must give the size worked out by entrySize, which differs between the layouts
    // with 512-byte and 4096-byte sectors.
    EXPECT_EQ(geometry->mftEntrySize, entrySize());
    EXPECT_EQ(geometry->mftStartSector, mftStart);
}

TEST_P(StartSectorOnImage, FileThatIsNotOnTheVolumeFailsAlone) {
    StartSectorResolver& resolver = *run->resolver;
    const StartSectorResult missing = resolver.getStartSector("C:\\Evidence\\missing.txt");
    EXPECT_EQ(missing.sector, 0U);
    EXPECT_NE(missing.notFound.find("File not found"), std::string::npos);
    EXPECT_FALSE(missing.saidOnce);
    // After the failure the same resolver must still find the next file on the drive, so a missing
    // file must not mark the volume as unusable.
    expectDataAt(sector("C:\\Evidence\\frag.bin"), firstFragment);
}

TEST_P(StartSectorOnImage, InodeOfAFile) {
    // The path ends in a backslash on purpose. The command line checked below shows it dropped,
    // the drive removed and the other separators turned into forward slashes.
    EXPECT_EQ(run->resolver->getFileInode("C:\\Evidence\\frag.bin\\"),
              inodeOnImage(*image, "Evidence/frag.bin"));
    EXPECT_EQ(run->output.lines.back(),
              "ifind.exe -a -n \"Evidence/frag.bin\" " + image->pathText());
}

// The layouts give 2, 8, 1 and 2 sectors per cluster, so a mix-up of sectors and clusters shows in
// three of them even where it cancels out in the third.
INSTANTIATE_TEST_SUITE_P(Layouts, StartSectorOnImage,
                         ::testing::Values(NtfsLayout{512, 1024, 4}, NtfsLayout{512, 4096, 8},
                                           NtfsLayout{4096, 4096, 8}, NtfsLayout{4096, 8192, 8}),
                         [](const auto& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names and needs each to be unique. The first layout becomes
                             // Sector512Cluster1024.
                             return "Sector" + std::to_string(info.param.sectorSize) + "Cluster" +
                                    std::to_string(info.param.clusterSize);
                         });

// A nearly full volume whose MFT had to grow into a second place: an entry there is found
// through the MFT's own run list.
class FragmentedMft : public ::testing::TestWithParam<NtfsLayout> {};

TEST_P(FragmentedMft, ResidentFileBeyondTheMftsFirstRun) {
    TempDir dir;
    NtfsImage image(dir.path(), "full.img", GetParam());
    // The fill operation comes before the small files, so that the MFT has to grow for their
    // entries when the volume is already nearly full.
    std::vector<std::string> operations{"mkdir", "many", "fill", "fill.bin", "88"};
    const int files = 80;
    for (int i = 1; i <= files; ++i) {
        operations.insert(operations.end(), {"append", "many/f" + std::to_string(i) + ".txt",
                                             image.hostFile("small file " + std::to_string(i))});
    }
    image.apply(operations);
    // Entry 0 is the MFT itself, so its data runs are the MFT's own.
    ASSERT_GE(runCount(image, 0), 2) << "the fixture's MFT did not fragment";

    const std::uint64_t entry = static_cast<std::uint64_t>(std::max(1024, GetParam().sectorSize));
    // A first run of 75 clusters of 1024 bytes, with entries of 1024 bytes, holds entries 0 to 74.
    // Entry numbers start at 0, so a number equal to this count is the first one outside the run.
    const std::uint64_t entriesInFirstRun =
        firstRunLength(image, 0) * static_cast<std::uint64_t>(GetParam().clusterSize) / entry;
    ASSERT_GE(inodeOnImage(image, "many/f" + std::to_string(files) + ".txt"), entriesInFirstRun)
        << "the last file's entry must lie beyond the MFT's first run";

    ResolverOnImage run(dir, {{"*", image.pathText()}});
    // Takes files 1, 40 and 80. The check above proves for the last that its entry lies beyond the
    // first run; an answer reckoned from the MFT's start alone would miss it.
    for (const int i : {1, files / 2, files}) {
        const std::string inVolume = "many/f" + std::to_string(i) + ".txt";
        const std::uint64_t sector = run.resolver->getStartSector("E:\\" + inVolume).sector;
        const std::string bytes = image.bytesAt(sector, static_cast<std::size_t>(entry));
        ASSERT_EQ(bytes.substr(0, 4), "FILE") << inVolume;
        EXPECT_EQ(littleEndian32(bytes, 0x2C), inodeOnImage(image, inVolume));
        EXPECT_NE(bytes.find("small file " + std::to_string(i)), std::string::npos);
    }
    // The large file on the same volume is not resident, so its answer is the sector of its data
    // and not of its entry.
    const std::uint64_t fill = run.resolver->getStartSector("E:\\fill.bin").sector;
    EXPECT_EQ(image.bytesAt(fill, 16), "fill block at 0\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FragmentedMft,
                         ::testing::Values(NtfsLayout{512, 1024, 4}, NtfsLayout{4096, 8192, 8}),
                         [](const auto& info) {
                             return "Sector" + std::to_string(info.param.sectorSize) + "Cluster" +
                                    std::to_string(info.param.clusterSize);
                         });

TEST(StartSector, OtherPlatformsComputeNothingAndSaySoOnce) {
    for (const PlatformKind kind : {PlatformKind::Linux, PlatformKind::Mac, PlatformKind::Other}) {
        TempDir dir;
        // The image named here does not exist, so a tool run on it could not give a result.
        ResolverOnImage run(dir, {{"*", (dir / "no-volume.img").string()}}, kind);
        // The cause is printed during these two calls, before the first file. The lookups below
        // hand it back with saidOnce set and print nothing more.
        run.resolver->gatherTargetDrive();
        const std::string cause = run.resolver->sayRunWideCause();
        EXPECT_NE(cause.find("Windows NTFS volumes only"), std::string::npos);
        for (const char* path : {"/home/examiner/evidence/a.jpg", "/home/examiner/b.jpg"}) {
            const StartSectorResult result = run.resolver->getStartSector(path);
            EXPECT_EQ(result.sector, 0U);
            EXPECT_EQ(result.notFound, cause);
            EXPECT_TRUE(result.saidOnce);
        }
        EXPECT_EQ(run.output.lines,
                  std::vector<std::string>{"Start sectors will not be found: " + cause});
        EXPECT_TRUE(run.output.statuses.empty());
        // The log file is not even created, in contrast to a Windows run whose volume cannot be
        // read, which leaves an empty one.
        EXPECT_FALSE(std::filesystem::exists(run.resolver->driveLogFile()));
    }
}

TEST(StartSector, EachDriveHasItsOwnGeometry) {
    TempDir dir;
    // The two volumes differ in both sector and cluster size, so using one drive's geometry for
    // the other would give a wrong sector.
    NtfsImage c(dir.path(), "c.img", {512, 1024, 4});
    NtfsImage d(dir.path(), "d.img", {4096, 8192, 8});
    const std::string onC = patternBytes(11, 5000);
    const std::string onD = patternBytes(12, 20000);
    c.apply({"append", "a.bin", c.hostFile(onC)});
    d.apply({"append", "b.bin", d.hostFile(onD)});
    ResolverOnImage run(dir, {{"C:", c.pathText()}, {"D:", d.pathText()}});
    StartSectorResolver& resolver = *run.resolver;

    resolver.gatherTargetDrive();  // the target folder lies on C:
    const std::uint64_t a = resolver.getStartSector("C:\\a.bin").sector;
    const std::uint64_t b = resolver.getStartSector("D:\\b.bin").sector;
    // Goes back to C: after D:, and in lower case: the geometry kept for C: must still be there
    // and be found whatever the case of the letter.
    EXPECT_EQ(resolver.getStartSector("c:\\a.bin").sector, a);
    EXPECT_EQ(c.bytesAt(a, 64), onC.substr(0, 64));
    EXPECT_EQ(d.bytesAt(b, 64), onD.substr(0, 64));
    // The sector size is kept as the text fsstat printed, while the sectors per cluster are a
    // number: 8192 / 4096 = 2.
    EXPECT_EQ(resolver.geometry("C:\\")->sectorSize, "512");
    EXPECT_EQ(resolver.geometry("D:\\")->sectorSize, "4096");
    EXPECT_EQ(resolver.geometry("D:\\")->sectorsPerCluster, 2U);
    // C: was gathered before the walk, D: at its first file; C: was never gathered again.
    EXPECT_EQ(count(run.output.lines, "Parsing FSSTAT Value"), 2U);
    // The heading appears for the first drive analysed; D: adds its own name and fsstat's values
    // without a second heading.
    EXPECT_EQ(count(run.output.lines, "Analyzing Disk Structure..."), 1U);
    EXPECT_EQ(count(run.output.lines, "D:"), 1U);
}

// A cause that holds for a whole volume or run: fsstat runs once, the cause is said once, and
// every file gets it as its reason without a tool being run for it.
TEST(StartSector, VolumeThatCannotBeReadIsSaidOnce) {
    TempDir dir;
    ResolverOnImage run(dir, {{"C:", (dir / "no-such-volume.img").string()}});
    StartSectorResolver& resolver = *run.resolver;
    // The first path makes the resolver try the volume, and the second must get the remembered
    // cause. Both must carry the same kind of reason.
    for (const char* path : {"C:\\Evidence\\a.jpg", "C:\\Evidence\\b.jpg"}) {
        const StartSectorResult result = resolver.getStartSector(path);
        EXPECT_EQ(result.sector, 0U);
        EXPECT_NE(result.notFound.find("fsstat could not read the volume " +
                                       (dir / "no-such-volume.img").string()),
                  std::string::npos);
        EXPECT_TRUE(result.saidOnce);
    }
    // A drive whose analysis failed has no geometry, so callers have to check for null before
    // using it.
    EXPECT_EQ(resolver.geometry("C:\\"), nullptr);
    // The log file exists but holds nothing, since fsstat had no report to give.
    EXPECT_EQ(std::filesystem::file_size(resolver.driveLogFile()), 0U);
    EXPECT_EQ(count(run.output.lines, "Analyzing Disk Structure..."), 1U);
    // Compares just the beginning of each line, because the volume's path and the rest of the
    // cause follow it.
    EXPECT_EQ(std::count_if(run.output.lines.begin(), run.output.lines.end(),
                            [](const std::string& line) {
                                return line.rfind("Start sectors will not be found: fsstat", 0) ==
                                       0;
                            }),
              1);
}

TEST(StartSector, ToolsThatCannotStartAreSaidOnceAtTheStart) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 1024, 4});
    StartSectorSettings settings;
    settings.platform = PlatformKind::Windows;
    settings.driveLog =
        CaseLayout(dir.path().string(), "1", "2", PlatformKind::Windows).driveAnalysisLog();
    settings.targetFolder = "C:\\Evidence";
    // The folder "none" is never created, so starting fsstat from it fails. The volume itself is
    // good, so the cause can come from nothing but the tools.
    settings.tools = SleuthKitTools::forPlatform(PlatformKind::Windows, (dir / "none").string());
    settings.driveVolumes = {{"*", image.pathText()}};
    RecordingOutput output;
    RunLog log;
    StartSectorResolver resolver(settings, output, log);
    resolver.gatherTargetDrive();
    const std::string cause = resolver.sayRunWideCause();
    // Requires the cause to begin with this text. What follows the program's path is left open
    // here, as it depends on the system.
    EXPECT_EQ(cause.find("The Sleuth Kit's tools cannot be started (Cannot start the program " +
                         (dir / "none").string() + "/fsstat.exe"),
              0U);
    EXPECT_NE(cause.find("TSK folder beside the program"), std::string::npos);
    // Taken after the cause has been said, so that the comparison below shows whether the lookups
    // print anything.
    const std::size_t printed = output.lines.size();
    // The second path is on another drive: the cause holds for the whole run, so D: must not lead
    // to a new attempt.
    for (const char* path : {"C:\\Evidence\\a.txt", "D:\\b.txt"}) {
        const StartSectorResult result = resolver.getStartSector(path);
        EXPECT_EQ(result.sector, 0U);
        EXPECT_EQ(result.notFound, cause);
        EXPECT_TRUE(result.saidOnce);
    }
    EXPECT_EQ(output.lines.size(), printed);  // nothing more was started or said
    EXPECT_EQ(output.lines.back(), "Start sectors will not be found: " + cause);
}

TEST(StartSector, VolumeThatIsNotNtfsIsSaidOnce) {
    TempDir dir;
    const auto fat = dir / "fat.img";
    // The left side of the comma runs first and creates the empty file, which has to exist before
    // it can be resized. The result is 4 MiB, or 4194304 bytes.
    std::filesystem::resize_file((test::writeFile(fat, ""), fat), 4U << 20);
    ASSERT_EQ(test::runCommand({"mkfs.fat", fat.string()}).status, 0);
    ResolverOnImage run(dir, {{"C:", fat.string()}});
    // The Sleuth Kit shows the FAT tables as files of the root folder.
    for (const char* path : {"C:\\$FAT1", "C:\\$FAT2"}) {
        const StartSectorResult result = run.resolver->getStartSector(path);
        EXPECT_EQ(result.sector, 0U);
        // The reason names the type that fsstat detected, so the volume was read successfully and
        // turned down for its type.
        EXPECT_EQ(result.notFound, "the volume " + fat.string() +
                                       " holds FAT12, not NTFS: start sectors are found on NTFS "
                                       "only");
    }
    EXPECT_EQ(count(run.output.lines, "File System Detected: FAT12"), 1U);
    EXPECT_EQ(run.output.lines.back().rfind("Start sectors will not be found: the volume", 0), 0U);
    // The last line printed is the cause, and it must occur once although two files were asked
    // for.
    EXPECT_EQ(count(run.output.lines, run.output.lines.back()), 1U);
}

// Without a scratch folder istat's report is read from its standard output: nothing is written
// in the current working directory, which may lie on the evidence volume.
TEST(StartSector, WritesNothingInTheWorkingDirectory) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 4096, 4});
    const std::string data = patternBytes(21, 9000);
    image.apply(
        {"append", "a.bin", image.hostFile(data), "append", "t.txt", image.hostFile("tiny")});
    // No scratch folder is set here, which is the case under test. The drive log goes to a folder
    // outside the working directory, so it cannot disturb the check for emptiness.
    StartSectorSettings settings;
    settings.platform = PlatformKind::Windows;
    std::filesystem::create_directories(dir / "out");
    settings.driveLog =
        CaseLayout((dir / "out").string(), "1", "2", PlatformKind::Windows).driveAnalysisLog();
    settings.tools = SleuthKitTools::forPlatform(PlatformKind::Windows, windowsToolFolder(dir));
    settings.driveVolumes = {{"*", image.pathText()}};
    const auto cwd = dir / "cwd";
    std::filesystem::create_directories(cwd);
    // The working directory belongs to the whole process, so the old one is kept and restored
    // before the checks. Left as it was, it would point into a folder that is removed with the
    // test's temporary directory.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    RecordingOutput output;
    RunLog log;
    StartSectorResolver resolver(settings, output, log);
    // One file with data in clusters and one resident file, so both ways to a start sector are
    // taken while the working directory is watched.
    const StartSectorResult a = resolver.getStartSector("C:\\a.bin");
    const StartSectorResult t = resolver.getStartSector("C:\\t.txt");
    std::filesystem::current_path(before);
    EXPECT_EQ(image.bytesAt(a.sector, 64), data.substr(0, 64));
    EXPECT_EQ(image.bytesAt(t.sector, 4), "FILE");
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
}

// The designator is returned as written, so "d:" stays in lower case. A network path gives the
// server and share together, and a path without a drive gives an empty text.
TEST(StartSector, DriveDesignators) {
    EXPECT_EQ(StartSectorResolver::driveDesignator("C:\\Evidence"), "C:");
    EXPECT_EQ(StartSectorResolver::driveDesignator("d:"), "d:");
    EXPECT_EQ(StartSectorResolver::driveDesignator("\\\\server\\share\\dir\\a"),
              "\\\\server\\share");
    EXPECT_EQ(StartSectorResolver::driveDesignator("\\Evidence"), "");
    EXPECT_EQ(StartSectorResolver::driveDesignator(""), "");
}

TEST(StartSector, ToolNames) {
    const auto windows = SleuthKitTools::forPlatform(PlatformKind::Windows, "C:\\Tavrin\\TSK");
    // Gives the bare file name even though a folder was passed, which is why the command lines
    // printed for the examiner show ifind.exe without its path.
    EXPECT_EQ(windows.name("ifind"), "ifind.exe");
    // Without a folder the program is a bare name; the ending .exe depends on the platform kind
    // alone.
    EXPECT_EQ(SleuthKitTools::forPlatform(PlatformKind::Linux).program("istat"), "istat");
    EXPECT_EQ(SleuthKitTools::forPlatform(PlatformKind::Windows).program("fsstat"), "fsstat.exe");
}

}  // namespace
}  // namespace tavrin
