// The item folder as a record across runs, through tavrin-cli collect: one run per item (a second
// refused while the first holds the lock, a dead run's lock taken over by exactly one of two runs
// started together), runs into other items side by side, a repeated run only with --again and
// with the earlier report kept, a package that cannot be written failing the run and leaving the
// earlier package, a seal that sha256sum -c accepts, and nothing written through a link or a
// bad lock planted in the case folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/base/case_layout.h"
#include "engine/base/text_render.h"
#include "engine/platform/host_info.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;
using test::writeFile;

const std::string kCase = "2024-0042";

class CustodyCli : public ::testing::Test {
  protected:
    CustodyCli() {
        fs::create_directories(source() / "pics");
        writeFile(source() / "plain.txt", "plain\n");
        writeFile(source() / "pics" / "a.jpg", std::string(40000, 'j'));
        writeFile(source() / "pics" / "b.png", std::string(3000, 'p'));
    }
    fs::path work() const { return dir / "work"; }
    fs::path source() const { return dir / "evidence"; }
    CaseLayout layout(const std::string& item) const {
        return CaseLayout((work() / "TavData" / "Extractions" / kCase / item).string(), kCase, item,
                          PlatformKind::Linux);
    }
    test::CommandResult collect(const std::string& item, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            TAVRIN_CLI_PATH, "collect",         "--case",    kCase,           "--item",    item,
            "--source",      source().string(), "--workdir", work().string(), "--archive", "zip",
            "--vics"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runCommand(args);
    }
    test::CommandResult verify(const std::string& item) {
        return runCommand({TAVRIN_CLI_PATH, "verify", "--case", kCase, "--item", item, "--workdir",
                           work().string()});
    }

    TempDir dir;
};

// The digest threads follow the processors the process is given, not the machine's: under
// taskset with one processor the run starts one, says why in its JSON and its log, and --threads
// still decides.
TEST_F(CustodyCli, DigestThreadsFollowTheAffinityMask) {
    const test::CommandResult checked = test::runPython(
        "import json, os, subprocess, sys\n"
        "cli, source, work = sys.argv[1:4]\n"
        "def run(item, *extra):\n"
        "    r = subprocess.run(['taskset', '-c', '0', cli, 'collect', '--case', 'CASE-1',\n"
        "                        '--item', item, '--source', source, '--workdir', work,\n"
        "                        '--json', *extra], capture_output=True, text=True)\n"
        "    assert r.returncode == 0, r.stderr\n"
        "    return json.loads(r.stdout)\n"
        "pinned = run('A')\n"
        "assert pinned['digest_threads'] == 1, pinned\n"
        "if os.cpu_count() > 1:\n"
        "    assert 'affinity mask' in pinned['digest_threads_why'], pinned\n"
        "log = open(pinned['output_files']['log']).read()\n"
        "assert 'Digest threads: 1 (' in log, log\n"
        "asked = run('B', '--threads', '3')\n"
        "assert asked['digest_threads'] == 3, asked\n"
        "assert asked['digest_threads_why'] == 'as asked for the run', asked\n",
        {TAVRIN_CLI_PATH, source().string(), work().string()});
    EXPECT_EQ(checked.status, 0) << checked.output;
}

TEST_F(CustodyCli, SealIsAcceptedBySha256sum) {
    const test::CommandResult run = collect("HD1", {"--json"});
    ASSERT_EQ(run.status, 0) << run.output;
    const CaseLayout item = layout("HD1");
    const test::CommandResult check = test::runPython(
        "import subprocess, sys\n"
        "r = subprocess.run(['sha256sum', '-c', sys.argv[2]], cwd=sys.argv[1],\n"
        "                   capture_output=True, text=True)\n"
        "print(r.stdout, r.stderr)\n"
        "sys.exit(r.returncode)\n",
        {item.itemFolder(), item.sealName()});
    EXPECT_EQ(check.status, 0) << check.output;
    for (const std::string& name : {item.reportName(), item.zipArchiveName(), item.packageName()}) {
        EXPECT_NE(check.output.find(name + ": OK"), std::string::npos) << check.output;
        EXPECT_NE(run.output.find("\"" + name + "\""), std::string::npos) << run.output;
    }
    // No scratch folder of the run is left in Temp, and the lock is gone.
    EXPECT_TRUE(fs::is_empty(work() / "TavData" / "Temp"));
    EXPECT_FALSE(fs::exists(item.lock()));
}

// Every output a seal lists, and the seal, carry no write permission.
void expectSealedReadOnly(const CaseLayout& item) {
    std::vector<std::string> names{item.sealName()};
    std::istringstream seal(test::readFile(item.seal()));
    for (std::string line; std::getline(seal, line);) {
        names.push_back(line.substr(66));  // "<64 hex digits>  <name>"
    }
    ASSERT_GT(names.size(), 4u);
    for (const std::string& name : names) {
        struct stat st {};
        ASSERT_EQ(::stat(item.path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0222, 0u) << name;
    }
}

// A temporary copy a killed run left among the package's copies, and verify scratch of a process
// that is gone: verify names the copy as what it is, the next run into the item removes it, the
// next verify removes the scratch, and the item verifies again. A living process's scratch stays.
TEST_F(CustodyCli, ScratchOfAKilledRunIsNamedAndRemovedByTheNextStart) {
    ASSERT_EQ(collect("A").status, 0);
    const fs::path left = fs::path(layout("A").packageFiles()) / "IMAGES" /
                          (std::string(kTemporaryCopyPrefix) + "0123456789abcdef");
    writeFile(left, std::string(1000, 'j'));
    const fs::path temp = work() / "TavData" / "Temp";
    const auto gone = runCommand({"sh", "-c", "echo $$"});
    const std::string gonePid = gone.output.substr(0, gone.output.find('\n'));
    const fs::path goneScratch = temp / ("tavrin-verify-" + gonePid + "-00ff00ff00ff00ff-3.tmp");
    const fs::path livingScratch = temp / "tavrin-verify-1-00ff00ff00ff00ff-3.tmp";
    writeFile(goneScratch, std::string(5000, 's'));
    writeFile(livingScratch, "s");
    test::CommandResult checked = verify("A");
    EXPECT_EQ(checked.status, 1) << checked.output;
    EXPECT_NE(checked.output.find("record incomplete: " + quotedPath(left.string()) +
                                  ": a copy a killed run left"),
              std::string::npos)
        << checked.output;
    EXPECT_EQ(checked.output.find("copy differs"), std::string::npos) << checked.output;
    EXPECT_FALSE(fs::exists(goneScratch));
    EXPECT_TRUE(fs::exists(livingScratch));
    ASSERT_EQ(collect("A", {"--again"}).status, 0);
    EXPECT_FALSE(fs::exists(left));
    checked = verify("A");
    EXPECT_EQ(checked.status, 0) << checked.output;
}

TEST_F(CustodyCli, RepeatedRunNeedsAgainAndKeepsTheEarlierReport) {
    ASSERT_EQ(collect("HD1").status, 0);
    const CaseLayout item = layout("HD1");
    expectSealedReadOnly(item);
    const std::string first = test::readFile(item.report());
    // Refused, saying why even when quiet.
    const test::CommandResult refused = collect("HD1", {"--quiet"});
    EXPECT_EQ(refused.status, 4) << refused.output;
    EXPECT_NE(refused.output.find("--again"), std::string::npos) << refused.output;
    EXPECT_EQ(test::readFile(item.report()), first);

    const test::CommandResult again = collect("HD1", {"--again"});
    ASSERT_EQ(again.status, 0) << again.output;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(item.itemFolder())) {
        if (item.keptReportStamp(entry.path().filename().string())) {
            kept.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), first);
    EXPECT_EQ(verify("HD1").status, 0);
    // The second run made the sealed files writable to add to them, and sealed them again.
    expectSealedReadOnly(item);
}

TEST_F(CustodyCli, ASecondRunIntoALockedItemIsRefusedAndADeadRunsLockTakenOver) {
    const CaseLayout item = layout("HD1");
    fs::create_directories(item.itemFolder());
    // A run of this very process holds the item.
    writeFile(item.lock(), "host=" + platform::networkName() + "\npid=" + std::to_string(getpid()) +
                               "\nstarted=2024-03-07T14:25:01+00:00\n");
    const test::CommandResult refused = collect("HD1", {"--quiet"});
    EXPECT_EQ(refused.status, 3) << refused.output;
    const std::string inUse = "is in use by the run of process " + std::to_string(getpid());
    EXPECT_EQ(refused.output.find(inUse), refused.output.rfind(inUse)) << refused.output;
    EXPECT_NE(refused.output.find("process " + std::to_string(getpid())), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(item.report()));

    // The lock of a process that has ended is taken over.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    writeFile(item.lock(), "host=" + platform::networkName() + "\npid=" + std::to_string(child) +
                               "\nstarted=2024-03-07T14:25:01+00:00\n");
    const test::CommandResult taken = collect("HD1");
    EXPECT_EQ(taken.status, 0) << taken.output;
    EXPECT_FALSE(fs::exists(item.lock()));
    EXPECT_EQ(verify("HD1").status, 0);
}

// Two runs started together: into one item, one is refused naming the other and the other is
// whole; into two items of one workspace, both are whole.
TEST_F(CustodyCli, ConcurrentRuns) {
    fs::create_directories(source() / "many");
    for (int i = 0; i < 400; ++i) {
        writeFile(source() / "many" / ("f" + std::to_string(i) + ".jpg"),
                  std::string(20000 + i, static_cast<char>('a' + i % 26)));
    }
    const std::string script = R"(
import os, subprocess, sys, time
cli, work, source, case, lock, first, second = sys.argv[1:8]
def start(item):
    return subprocess.Popen([cli, 'collect', '--case', case, '--item', item, '--source', source,
                             '--workdir', work, '--archive', 'tar', '--vics'],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
a = start(first)
while not os.path.exists(lock) and a.poll() is None:
    time.sleep(0.005)
b = start(second)
out_b = b.communicate()[0]
out_a = a.communicate()[0]
print(a.returncode, b.returncode)
print(out_b)
)";
    const CaseLayout item = layout("HD1");
    const test::CommandResult same = test::runPython(
        script,
        {TAVRIN_CLI_PATH, work().string(), source().string(), kCase, item.lock(), "HD1", "HD1"});
    ASSERT_EQ(same.status, 0) << same.output;
    EXPECT_TRUE(same.output.starts_with("0 3")) << same.output;
    EXPECT_NE(same.output.find("is in use by the run of process"), std::string::npos)
        << same.output;
    EXPECT_EQ(verify("HD1").status, 0);

    const test::CommandResult other =
        test::runPython(script, {TAVRIN_CLI_PATH, work().string(), source().string(), kCase,
                                 layout("HD2").lock(), "HD2", "HD3"});
    ASSERT_EQ(other.status, 0) << other.output;
    EXPECT_TRUE(other.output.starts_with("0 0")) << other.output;
    EXPECT_EQ(verify("HD2").status, 0);
    EXPECT_EQ(verify("HD3").status, 0);
    EXPECT_TRUE(fs::is_empty(work() / "TavData" / "Temp"));
}

TEST_F(CustodyCli, APackageThatCannotBeWrittenFailsTheRunAndKeepsTheEarlierOne) {
    ASSERT_EQ(collect("HD1").status, 0);
    const CaseLayout item = layout("HD1");
    const std::string earlier = test::readFile(item.package());
    // The document's partial file cannot be made: a folder holds its name.
    fs::create_directories(item.packagePartial());
    const test::CommandResult failed = collect("HD1", {"--again", "--json"});
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("Output Failure"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("\"output_failure\""), std::string::npos) << failed.output;
    EXPECT_EQ(test::readFile(item.package()), earlier);
    // The run's scratch folder, holding its entries, is left for inspection.
    EXPECT_FALSE(fs::is_empty(work() / "TavData" / "Temp"));
    EXPECT_FALSE(fs::exists(item.lock()));
}

// Two runs started together on the lock of a dead run: one takes it over and the other is refused
// naming the winner, every time.
TEST_F(CustodyCli, ADeadRunsLockIsTakenOverByOneRunOnly) {
    const std::string script = R"(
import os, subprocess, sys
cli, work, source, case, host = sys.argv[1:6]
dead = subprocess.Popen(['true']); dead.wait()
for i in range(24):
    item = 'R%d' % i
    folder = os.path.join(work, 'TavData', 'Extractions', case, item)
    os.makedirs(folder)
    with open(os.path.join(folder, '%s_%s.lock' % (case, item)), 'w') as lock:
        lock.write('host=%s\npid=%d\nstarted=2024-03-07T14:25:01+00:00\n' % (host, dead.pid))
    runs = [subprocess.Popen([cli, 'collect', '--case', case, '--item', item, '--source', source,
                              '--workdir', work, '--archive', 'zip', '--vics'],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for _ in range(2)]
    outs = [r.communicate()[0] for r in runs]
    codes = sorted(r.returncode for r in runs)
    # The other run is refused by the winner's lock, or, when it comes to look only after the
    # winner has ended (a loaded machine), by the collection the item now holds.
    if codes not in ([0, 3], [0, 4]):
        sys.exit('%s: exit statuses %s\n%s' % (item, codes, '\n'.join(outs)))
    winner = runs[0] if runs[0].returncode == 0 else runs[1]
    loser = outs[1] if winner is runs[0] else outs[0]
    named = 'is in use by the run of process %d' % winner.pid if codes == [0, 3] \
        else 'already holds a collection'
    if named not in loser:
        sys.exit('%s: the refusal does not say %r\n%s' % (item, named, loser))
    v = subprocess.run([cli, 'verify', '--case', case, '--item', item, '--workdir', work],
                       capture_output=True, text=True)
    if v.returncode != 0:
        sys.exit('%s: verify failed\n%s' % (item, v.stdout + v.stderr))
)";
    const test::CommandResult race = test::runPython(
        script,
        {TAVRIN_CLI_PATH, work().string(), source().string(), kCase, platform::networkName()});
    EXPECT_EQ(race.status, 0) << race.output;
}

// What a case folder may hold where the program expects its own files: each is refused at the
// start with a message (never an abort), or makes the run fail, and nothing outside the case
// folder is written.
TEST_F(CustodyCli, LinksAndBadLocksInTheCaseFolderAreRefused) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    struct Case {
        std::string name;
        std::function<void(const CaseLayout&)> plant;
        int status;
        std::string says;
    };
    const auto link = [](const fs::path& target, const fs::path& at) {
        fs::remove_all(at);
        fs::create_symlink(target, at);
    };
    const std::vector<Case> cases = {
        {"LockDangling", [&](const CaseLayout& l) { link(outside / "none", l.lock()); }, 2,
         "cannot be taken: it is a symbolic link"},
        {"LockToDevZero", [&](const CaseLayout& l) { link("/dev/zero", l.lock()); }, 2,
         "cannot be taken: it is a symbolic link"},
        {"LockFifo", [](const CaseLayout& l) { ASSERT_EQ(mkfifo(l.lock().c_str(), 0600), 0); }, 2,
         "cannot be taken: not a regular file"},
        {"LockHuge",
         [](const CaseLayout& l) {
             writeFile(l.lock(), "");
             fs::resize_file(l.lock(), 1ull << 34);
         },
         0, "Took over the lock"},
        {"ItemIsAFile",
         [](const CaseLayout& l) {
             fs::remove_all(l.itemFolder());
             writeFile(l.itemFolder(), "");
         },
         2, "Not a directory"},
        {"ItemIsALink", [&](const CaseLayout& l) { link(outside, l.itemFolder()); }, 2,
         "is a symbolic link: Tavrin writes only into real folders"},
        {"ReportIsALink", [&](const CaseLayout& l) { link(outside / "report", l.report()); }, 1,
         "outputs are not written through links"},
        {"PartialPackageIsALink",
         [&](const CaseLayout& l) { link(outside / "partial", l.packagePartial()); }, 1,
         "outputs are not written through links"},
        {"CopiesFolderIsALink", [&](const CaseLayout& l) { link(outside, l.packageFiles()); }, 1,
         "copies are not written through links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseLayout item = layout(c.name);
        ASSERT_EQ(collect(c.name).status, 0);
        fs::remove(item.lock());
        writeFile(outside / "report", "outside\n");
        writeFile(outside / "partial", "outside\n");
        c.plant(item);
        const test::CommandResult run = collect(c.name, {"--again"});
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string logged =
            test::readFile(fs::directory_iterator(work() / "TavData" / "Logs")->path());
        EXPECT_TRUE(run.output.find(c.says) != std::string::npos ||
                    logged.find(c.says) != std::string::npos)
            << run.output;
        EXPECT_EQ(test::readFile(outside / "report"), "outside\n");
        EXPECT_EQ(test::readFile(outside / "partial"), "outside\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    }
    // The case folder itself a link: refused before anything is made in it.
    fs::rename(work() / "TavData" / "Extractions" / kCase, dir / "moved");
    fs::create_symlink(outside, work() / "TavData" / "Extractions" / kCase);
    const test::CommandResult refused = collect("HD9");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("The case folder"), std::string::npos) << refused.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
}

// A folder of the source the run may not list (run as a user without the right, as root cannot
// be refused): collect lists it with the system's reason and ends with status 1, and verify
// --source names it as a source it could not read.
TEST_F(CustodyCli, AFolderThatCannotBeListedIsNamedAndFailsTheRun) {
    fs::create_directories(source() / "closed");
    writeFile(source() / "closed" / "inside.txt", "inside\n");
    fs::create_directories(work());
    for (const fs::path& folder : {dir.path(), work(), source(), source() / "pics"}) {
        fs::permissions(folder, fs::perms::all);
    }
    fs::permissions(source() / "closed", fs::perms::none);
    const auto unprivileged = [](std::vector<std::string> args) {
        if (geteuid() == 0) {
            args.insert(args.begin(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        return runCommand(args);
    };
    if (unprivileged({"test", "-x", TAVRIN_CLI_PATH}).status != 0) {
        GTEST_SKIP() << "the program cannot be run as another user from where it was built";
    }
    const test::CommandResult run =
        unprivileged({TAVRIN_CLI_PATH, "collect", "--case", kCase, "--item", "HD1", "--source",
                      source().string(), "--workdir", work().string(), "--json"});
    fs::permissions(source() / "closed", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string closed = (source() / "closed").string();
    EXPECT_NE(run.output.find("Not collected: " + closed +
                              " -- the folder cannot be listed (Permission denied)"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"folders_unlisted\":1"), std::string::npos) << run.output;
    fs::permissions(source() / "closed", fs::perms::none);
    const test::CommandResult audit =
        unprivileged({TAVRIN_CLI_PATH, "verify", "--case", kCase, "--item", "HD1", "--workdir",
                      work().string(), "--source", source().string()});
    fs::permissions(source() / "closed", fs::perms::owner_all);
    EXPECT_EQ(audit.status, 1) << audit.output;
    EXPECT_NE(audit.output.find("source unreadable: '" + closed + "'"), std::string::npos)
        << audit.output;
}

}  // namespace
}  // namespace tavrin
