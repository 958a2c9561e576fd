#!/usr/bin/env python3
"""Times tavrin-cli collect beside the tools an examiner would otherwise combine, in one run,
with hyperfine (warm page cache, and as root also with the cache dropped before each run),
and prints each pair's ratio, MB/s, files/s and peak memory.
usage: run_bench.py TAVRIN_CLI DATA_ROOT [--runs N] [--trees small,large,mixed] [--table FILE]"""
import argparse
import datetime
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile


def tree_size(root):
    files = total = 0
    for folder, _, names in os.walk(root):
        for n in names:
            if n == '.complete':
                continue
            files += 1
            total += os.lstat(os.path.join(folder, n)).st_size
    return files, total


def peak_rss_mib(command):
    """Peak resident memory of one run of a command (started without a shell), in MiB."""
    child = subprocess.Popen(command.split(), stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, command
    return usage.ru_maxrss / 1024


DROP_CACHES = '; sync; echo 3 > /proc/sys/vm/drop_caches'


def cold_cache_possible():
    return os.geteuid() == 0 and os.access('/proc/sys/vm/drop_caches', os.W_OK)


def hyperfine(commands, prepare, runs):
    out = tempfile.mktemp(suffix='.json')
    args = ['hyperfine', '--warmup', '1', '--runs', str(runs), '--export-json', out, '--style', 'none',
            '--prepare', prepare]
    for name, cmd in commands:
        args += ['-n', name, cmd]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    data = json.load(open(out))
    os.unlink(out)
    return {r['command']: r['median'] for r in data['results']}


def main():
    p = argparse.ArgumentParser()
    p.add_argument('cli')
    p.add_argument('data')
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--trees', default='small,large,mixed')
    p.add_argument('--table')
    p.add_argument('--zip-trees', default='small,mixed,large',
                   help='trees on which the ZIP pair runs (deflate is the slow one)')
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix='tavrin-bench-')
    cores = os.cpu_count()
    rows = []
    for tree in a.trees.split(','):
        src = os.path.join(a.data, tree)
        files, size = tree_size(src)
        tav = f'{a.cli} collect --case BENCH-1 --item {tree} --source {src} --workdir {work}'
        pairs = [
            ('report only', tav, f'hashdeep -c md5 -r -j{cores} {src}'),
            ('TAR', tav + ' --archive tar',
             f'tar --format=pax -cf {work}/peer.tar -C {src} . && md5deep -r -j{cores} {src}'),
            ('ZIP', tav + ' --archive zip',
             f'cd {src} && zip -q -r -6 {work}/peer.zip . && md5deep -r -j{cores} {src}'),
        ]
        if tree not in a.zip_trees.split(','):
            pairs = [pair for pair in pairs if pair[0] != 'ZIP']
        if tree == 'mixed':
            pairs.append(('VICS all types', tav + ' --vics --vics-types image,video,document,pdf,archive', None))
        prepare = f'rm -rf {work}/TavData {work}/peer.tar {work}/peer.zip'
        # Cold rows: the page cache is dropped before every run of either command (root only).
        if cold_cache_possible():
            pairs += [(label + ', cold cache', ours, peer) for label, ours, peer in pairs[:2]]
        for label, ours, peer in pairs:
            cmds = [('tavrin', ours + ' > /dev/null')]
            if peer:
                cmds.append(('peer', peer + ' > /dev/null'))
            cold = label.endswith('cold cache')
            t = hyperfine(cmds, prepare + (DROP_CACHES if cold else ''), a.runs)
            subprocess.run(['bash', '-c', prepare])
            mem = peak_rss_mib(ours)
            ratio = t['peer'] / t['tavrin'] if peer else None
            rows.append((tree, label, t['tavrin'], t.get('peer'), ratio, size / t['tavrin'] / 1e6,
                         files / t['tavrin'], mem))
            print(f'{tree:6} {label:15} tavrin {t["tavrin"]:7.2f} s'
                  + (f'  peer {t["peer"]:7.2f} s  ratio {ratio:5.2f}x' if peer else '')
                  + f'  {size / t["tavrin"] / 1e6:7.0f} MB/s  {files / t["tavrin"]:8.0f} files/s'
                  + f'  peak {mem:5.0f} MiB', flush=True)
        # Audit: verify reads the source again against the report of a collection made once,
        # beside hashdeep's audit mode against a known-hash file made once.
        subprocess.run(['bash', '-c', prepare], check=True)
        subprocess.run(['bash', '-c', tav + ' > /dev/null'], check=True)
        subprocess.run(['bash', '-c', f'hashdeep -c md5 -r -j{cores} {src} > {work}/known.txt'],
                       check=True)
        ours = (f'{a.cli} verify --case BENCH-1 --item {tree} --workdir {work} --source {src} '
                '--quiet')
        peer = f'hashdeep -c md5 -r -j{cores} -a -k {work}/known.txt {src}'
        t = hyperfine([('tavrin', ours + ' > /dev/null'), ('peer', peer + ' > /dev/null')],
                      'true', a.runs)
        mem = peak_rss_mib(ours)
        ratio = t['peer'] / t['tavrin']
        rows.append((tree, 'verify --source', t['tavrin'], t['peer'], ratio,
                     size / t['tavrin'] / 1e6, files / t['tavrin'], mem))
        print(f'{tree:6} {"verify --source":15} tavrin {t["tavrin"]:7.2f} s  peer {t["peer"]:7.2f} s'
              f'  ratio {ratio:5.2f}x  {size / t["tavrin"] / 1e6:7.0f} MB/s'
              f'  {files / t["tavrin"]:8.0f} files/s  peak {mem:5.0f} MiB', flush=True)
        subprocess.run(['bash', '-c', prepare])
    shutil.rmtree(work, ignore_errors=True)
    if a.table:
        lines = [f'Measured {datetime.date.today()} on {platform.node()} '
                 f'({cores} cores, {platform.machine()}, {platform.platform()}), '
                 f'median of {a.runs} runs after one warm-up; warm page cache except the '
                 'cold-cache rows, which drop it before every run of either command.', '',
                 '| tree | run | tavrin s | peer s | ratio (peer/tavrin) | MB/s | files/s | peak MiB |',
                 '|---|---|---|---|---|---|---|---|']
        for tree, label, ours, peer, ratio, mbs, fps, mem in rows:
            lines.append(f'| {tree} | {label} | {ours:.2f} | {"" if peer is None else f"{peer:.2f}"} | '
                         f'{"" if ratio is None else f"{ratio:.2f}x"} | {mbs:.0f} | {fps:.0f} | {mem:.0f} |')
        open(a.table, 'w').write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
