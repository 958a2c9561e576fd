// The contract of a run's outputs, one file one transaction: a fault injected at each step of a
// file's examination and commit leaves the report, the archive and the package in agreement
// (tavrin-cli verify says so), and the file either collected, listed once as failed, or, when
// the run's own output failed, in none of them with the run stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "engine/run/collection_run.h"
#include "engine/run/output_folder.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

enum class Effect { Fails, Collected, StopsRun };

struct FaultCase {
    const char* step;
    Effect effect;
    bool inReport;  // the file has its report row afterwards
};

// The commit's order is copy, member, row, entry: a failure up to the row takes the file out of
// what was written of it; one at the entry leaves it in the report and archive, and this run
// writes no package (an earlier one stays).
const FaultCase kCases[] = {
    {"open", Effect::Fails, false},    {"read", Effect::Fails, false},
    {"digest", Effect::Fails, false},  {"sector", Effect::Collected, true},
    {"copy", Effect::StopsRun, false}, {"member", Effect::StopsRun, false},
    {"row", Effect::StopsRun, false},  {"entry", Effect::StopsRun, true},
};

// The archive as python's readers (and, for a ZIP, Info-ZIP) take it holds exactly the files
// of the report's rows, with their content.
constexpr std::string_view kArchiveListsTheRows = R"(
import csv, hashlib, io, sys, tarfile, zipfile
archive, report = sys.argv[1:3]
rows = list(csv.reader(io.StringIO(open(report, encoding='utf-8').read(), newline='')))[1:]
if archive.endswith('.zip'):
    z = zipfile.ZipFile(archive)
    assert z.testzip() is None
    got = {i.filename: hashlib.md5(z.read(i)).hexdigest().upper() for i in z.infolist()}
else:
    t = tarfile.open(archive)
    got = {m.name: hashlib.md5(t.extractfile(m).read()).hexdigest().upper() for m in t}
want = {row[0].lstrip('/'): row[6] for row in rows}
assert got == want, (sorted(got), sorted(want))
)";

// A run of case 2024-900 item HD7 over three files, with the archive and the package, whose
// fault hook fails the steps `failAt` names for the middle file (sub/target.jpg).
struct FaultRun {
    explicit FaultRun(ContainerFormat format) : format(format) {
        workspace.ensure();
        log.open(dir / "run.log");
        fs::create_directories(source / "sub");
        writeFile(source / "first.jpg", std::string(5000, 'a'));
        writeFile(source / "sub" / "target.jpg", std::string(70000, 'b'));
        writeFile(source / "sub" / "zlast.txt", "last\n");
    }

    // Runs the collection; `failAt` maps a step to whether its failure is the run's own output.
    void run(const std::map<std::string, bool>& failAt) {
        form.caseId = "2024-900";
        form.sourceId = "HD7";
        form.targetFolder = source.string();
        form.archiveEnabled = true;
        form.jsonEnabled = true;
        RunOptions options;
        options.containerFormats = format;
        options.acceptedExtensions = {".jpg"};
        options.physicalLocation = true;
        const OutputFolder folder =
            outputFolderStep(form.caseId, form.sourceId, workspace, out, log);
        auto started = startRun(form, options, folder, workspace, counters, out, log);
        ASSERT_TRUE(std::holds_alternative<RunParameters>(started));
        params = std::move(std::get<RunParameters>(started));
        bool gathered = true;
        RunServices services{out, log, steadySeconds, &gathered};
        services.faultHook = [&](std::string_view at, const std::string& path) {
            const auto fault = failAt.find(std::string(at));
            if (fault != failAt.end() && path == target) {
                if (fault->second) {
                    throw OutputError("injected fault at " + fault->first);
                }
                throw TavrinError("injected fault at " + fault->first);
            }
        };
        runCollection(*params, counters, services);
        endOfRunSummary(counters, std::chrono::seconds(1), out, log);
        log.flush();
    }

    test::CommandResult verify() const {
        return test::runCommand({TAVRIN_CLI_PATH, "verify", "--case", form.caseId, "--item",
                                 form.sourceId, "--workdir", work.string()});
    }

    std::string archive() const {
        const CaseLayout layout = params->layout();
        return format == ContainerFormat::Tar ? layout.tarArchive() : layout.zipArchive();
    }

    ContainerFormat format;
    TempDir dir;
    fs::path work = dir / "work";
    Workspace workspace = Workspace::at(work.string(), PlatformKind::Linux);
    RunLog log;
    test::RecordingOutput out;
    fs::path source = dir / "src";
    std::string target = (source / "sub" / "target.jpg").string();
    RunRequest form;
    RunCounters counters;
    std::optional<RunParameters> params;
};

class CustodyFault : public ::testing::TestWithParam<std::tuple<FaultCase, ContainerFormat>> {};

TEST_P(CustodyFault, LeavesTheOutputsInAgreement) {
    const auto [fault, format] = GetParam();
    FaultRun run(format);
    const std::string step = fault.step;
    run.run({{step, fault.effect == Effect::StopsRun}});
    ASSERT_TRUE(run.params);
    const RunCounters& counters = run.counters;
    const std::string& target = run.target;
    const TempDir& dir = run.dir;
    const auto listed = std::count_if(counters.failedFiles.begin(), counters.failedFiles.end(),
                                      [&](const FailedFile& f) { return f.path == target; });
    EXPECT_EQ(listed, fault.effect == Effect::Fails ? 1 : 0);
    EXPECT_EQ(counters.filesFailed, listed);
    EXPECT_EQ(counters.outputFailure.empty(), fault.effect != Effect::StopsRun)
        << counters.outputFailure;
    const CaseLayout layout = run.params->layout();
    const std::string report = test::readFile(layout.report());
    EXPECT_EQ(report.find("target.jpg") != std::string::npos, fault.inReport) << report;
    if (fault.effect == Effect::StopsRun && step != "entry") {
        // What was committed before the failure is closed whole, the package included.
        EXPECT_TRUE(fs::exists(layout.package()));
    }
    // A run that ended whole is sealed; one stopped by its output is not.
    EXPECT_EQ(fs::exists(layout.seal()), fault.effect != Effect::StopsRun);
    // What was committed agrees; a stopped run is named as the one gap of the record.
    const test::CommandResult verified = run.verify();
    if (fault.effect == Effect::StopsRun) {
        EXPECT_EQ(verified.status, 1) << verified.output;
        EXPECT_TRUE(verified.output.starts_with("Verify found 1 problem (record incomplete: 1)"))
            << verified.output;
        EXPECT_NE(verified.output.find("did not finish: its seal is missing"), std::string::npos)
            << verified.output;
    } else {
        EXPECT_EQ(verified.status, 0) << verified.output;
    }
    EXPECT_EQ(verified.output.find("unlisted"), std::string::npos) << verified.output;
    const std::string archive = run.archive();
    const test::CommandResult oracle =
        test::runPython(kArchiveListsTheRows, {archive, layout.report()});
    EXPECT_EQ(oracle.status, 0) << oracle.output;
    if (format == ContainerFormat::Zip) {
        const test::CommandResult tested = test::runCommand({"unzip", "-t", archive});
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
    if (step == "row") {
        // The member was complete before its row failed: it was taken back out, and the stop
        // message says so.
        EXPECT_NE(counters.outputFailure.find("has no report row and was taken out of the archive"),
                  std::string::npos)
            << counters.outputFailure;
    }
    // The failure's reason is told once, in the log.
    const std::string logText = test::readFile(dir / "run.log");
    if (fault.effect == Effect::Fails) {
        EXPECT_NE(logText.find("injected fault at " + step), std::string::npos) << logText;
    }
    if (fault.effect == Effect::Collected) {
        EXPECT_NE(logText.find("Start sector not found: " + target), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CustodyFault,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(ContainerFormat::Tar,
                                                              ContainerFormat::Zip)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).step) +
                                    (std::get<1>(info.param) == ContainerFormat::Tar ? "_tar"
                                                                                     : "_zip");
                         });

// Two faults in a row: the report row fails, then taking the finished member back out fails too.
// The stop message says the file is in the archive without a row, and verify names that member.
TEST(CustodyFault, AMemberThatCannotBeTakenBackIsNamedByVerify) {
    for (const ContainerFormat format : {ContainerFormat::Tar, ContainerFormat::Zip}) {
        FaultRun run(format);
        run.run({{"row", true}, {"take back", false}});
        ASSERT_TRUE(run.params);
        EXPECT_NE(run.counters.outputFailure.find("is in the archive but has no report row"),
                  std::string::npos)
            << run.counters.outputFailure;
        const test::CommandResult verified = run.verify();
        EXPECT_NE(verified.status, 0) << verified.output;
        EXPECT_NE(verified.output.find("target.jpg"), std::string::npos) << verified.output;
        EXPECT_NE(verified.output.find("neither the report nor a kept earlier report lists it"),
                  std::string::npos)
            << verified.output;
    }
}

}  // namespace
}  // namespace tavrin
