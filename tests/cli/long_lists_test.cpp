// tavrin-cli collect over a source with more failures and more entries left out than the
// summary keeps in memory: the console summary shows the first 1,000 of each list and says how
// many more, while the day's log and the JSON summary (read by python's json) hold every one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Both lists are overfilled by the same margin: 1,100 entries against the 1,000 shown leave 100,
// hence "... and 100 more" once for failures and once for links, and a count of 2 in the log. The
// JSON order is the reference: its sorted paths are compared with what was created, since the walk
// need not follow creation order, and then its first 1,000 entries must equal the console lines
// one by one. Changing the limit or the number of files means changing the slices and the expected
// texts together.
TEST(CollectCliLongLists, EveryFailureIsInTheLogAndTheJsonAndTheSummaryShowsAThousand) {
    test::TempDir work;
    test::TempDir source;
    // The raw string hands its backslashes to Python untouched, so \xe9 becomes an accented letter
    // in each link name and takes the outputs through non-ASCII paths. The failing paths travel
    // joined by | in one environment variable, and Linux limits a single such string to 128 KiB,
    // so many more files or much longer names would stop the program from starting. The run must
    // exit with 1 because files failed, with JSON alone on stdout and the console summary on
    // stderr.
    const auto check =
        test::runPython(R"(
import json, os, subprocess, sys
cli, source, work = sys.argv[1:]
os.makedirs(os.path.join(source, 'unreadable'))
os.makedirs(os.path.join(source, 'links'))
# 1,100 files whose reads fail (as root only the program's fault seam makes them fail), 1,100
# links the run leaves out, and one file it reads.
failing = [os.path.join(source, 'unreadable', 'u%04d' % i) for i in range(1100)]
links = [os.path.join(source, 'links', 'l%04d \xe9' % i) for i in range(1100)]
for path in failing:
    with open(path, 'w') as f:
        f.write('x')
with open(os.path.join(source, 'readable.txt'), 'w') as f:
    f.write('r')
for path in links:
    os.symlink(os.path.join(source, 'readable.txt'), path)
env = dict(os.environ, TAVRIN_FAULT_LOCKED_READS='|'.join(failing))
done = subprocess.run([cli, 'collect', '--case', 'LIST-1', '--item', 'L1', '--source', source,
                       '--workdir', work, '--json'], env=env, capture_output=True)
assert done.returncode == 1, done.stderr[-3000:]

# The JSON summary: every failure and every entry left out, in the order met.
summary = json.loads(done.stdout)
assert summary['files_failed'] == 1100 and summary['files_read'] == 1, summary['files_failed']
assert sorted(summary['failed_files']) == sorted(failing), len(summary['failed_files'])
failures = summary['failures']
assert [f['path'] for f in failures] == summary['failed_files']
assert all(f['failure'] == 'Read Failed' and f['reason'] for f in failures), failures[-1]
assert sorted(n['path'] for n in summary['not_collected']) == sorted(links), summary['not_collected'][:3]
assert all(n['reason'] == 'a symbolic link: not followed' for n in summary['not_collected'])
assert 'list_failure' not in summary, summary['list_failure']
temp = os.path.join(work, 'TavData', 'Temp')
assert not [name for name in os.listdir(temp) if name.endswith('.spool')], os.listdir(temp)

# The console summary: the first 1,000 of each list (the same as the JSON's first 1,000), then
# how many more.
lines = done.stderr.decode('utf-8').split('\n')
start = lines.index('Warning: The following files could not be read, and were skipped')
shown = lines[start + 1:start + 1001]
assert shown == ['%s -- Read Failed: %s' % (f['path'], f['reason']) for f in failures[:1000]]
assert lines[start + 1001:start + 1003] == ['... and 100 more (all in the log)',
                                            'Total File Read Errors:\t1100'], lines[start + 1001]
left = [line for line in lines if line.startswith('Not collected: ')]
assert left == ['Not collected: %s -- %s' % (n['path'], n['reason'])
                for n in summary['not_collected'][:1000]], len(left)
after = lines.index(left[-1])
assert lines[after + 1:after + 3] == ['... and 100 more (all in the log)',
                                      'Total Not Collected:\t1100'], lines[after + 1]

# The day's log: each failure and each link as it was met, the summary as printed.
with open(summary['output_files']['log'], encoding='utf-8') as f:
    log = f.read()
for f in failures:
    assert 'Read Failed: %s (%s)' % (f['path'], f['reason']) in log, f['path']
for path in links:
    assert "['%s', Skipped Link NOT a File]" % path in log, path
assert log.count('... and 100 more (all in the log)') == 2
# The acquisition record: the first 1,000 of each list, and where all of them are.
record = open(summary['output_files']['record'], encoding='utf-8').read()
assert record.count('<tr><td>' + source + '/unreadable/u') == 1000
assert record.count('<tr><td>' + source + '/links/l') == 1000
assert record.count('<p>The first 1000 are listed; all 1100 are in LIST-1_L1_NotCollected.csv '
                    "and the day&#39;s log.</p>") == 2, record[-3000:]
assert os.path.getsize(summary['output_files']['record']) < 1 << 20
)",
                        {TAVRIN_CLI_PATH, source.path().string(), work.path().string()});
    // The script stops at its first failed assert with a nonzero status, so the output names one
    // mismatch and says nothing about the checks after it. The order matters when reading a
    // failure: JSON first, then leftover spool files, console, log and record.
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace tavrin
