"""Makes one hostile change to a case folder, the kind a tampered or damaged folder shows.
usage: case_hostile.py ACTION ITEM_FOLDER JOB ITEM
Each action is described where it is made. Prints what it changed."""
import csv
import hashlib
import io
import json
import os
import shutil
import struct
import sys
import tarfile
import zipfile

action, item, job, item_id = sys.argv[1:5]
tar_path = os.path.join(item, job + '.tar')
zip_path = os.path.join(item, job + '.zip')
report = os.path.join(item, job + '_Report.csv')
package = os.path.join(item, item_id + '.json')
outside = os.path.join(os.path.dirname(os.path.dirname(item)), 'outside')


def replace_by(path, make):
    os.remove(path)
    make(path)


def zip_entries(data):
    """(central entry offset, local header offset, name) of each directory entry."""
    end = data.rindex(b'PK\x05\x06')
    size, offset = struct.unpack('<II', data[end + 12:end + 20])
    at, out = offset, []
    while at < offset + size:
        n, e, c = struct.unpack('<HHH', data[at + 28:at + 34])
        local = struct.unpack('<I', data[at + 42:at + 46])[0]
        out.append((at, local, data[at + 46:at + 46 + n]))
        at += 46 + n + e + c
    return out, end


def patch(path, offset, raw):
    with open(path, 'r+b') as f:
        f.seek(offset)
        f.write(raw)


def xor_field(path, offset, width):
    with open(path, 'r+b') as f:
        f.seek(offset)
        v = int.from_bytes(f.read(width), 'little')
        f.seek(offset)
        f.write((v ^ 1).to_bytes(width, 'little'))


def rewrite_tar(first=()):
    """The TAR again with extra members (TarInfo, bytes) in front of the kept ones."""
    with open(tar_path, 'rb') as f:
        original = f.read()
    src = tarfile.open(fileobj=io.BytesIO(original), encoding='utf-8', errors='surrogateescape')
    out = tarfile.open(tar_path, 'w', format=tarfile.PAX_FORMAT, encoding='utf-8',
                       errors='surrogateescape')
    for info, content in first:
        out.addfile(info, io.BytesIO(content))
    for m in src.getmembers():
        out.addfile(m, src.extractfile(m))
    out.close()


def member_info(name, content):
    info = tarfile.TarInfo(name)
    info.size = len(content)
    info.mtime = 1700000000
    return info


def first_tar_name():
    with tarfile.open(tar_path, encoding='utf-8', errors='surrogateescape') as t:
        return t.getmembers()[0].name


if action == 'package-fifo':  # the package is a FIFO: opening or reading it must not wait
    replace_by(package, os.mkfifo)
elif action == 'package-zero':  # the package is a link to an endless device
    replace_by(package, lambda p: os.symlink('/dev/zero', p))
elif action == 'package-folder':
    replace_by(package, os.mkdir)
elif action == 'report-fifo':
    replace_by(report, os.mkfifo)
elif action == 'kept-report-fifo':  # something named as a kept report that is no file
    os.mkfifo(os.path.join(item, job + '_Report.20240101T000000Z.csv'))
elif action == 'tar-link-out':  # the archive is a link to a copy outside the item folder
    os.makedirs(outside, exist_ok=True)
    shutil.copy(tar_path, os.path.join(outside, 'a.tar'))
    replace_by(tar_path, lambda p: os.symlink(os.path.join(outside, 'a.tar'), p))
elif action == 'copies-link-out':  # a class folder of copies is a link out of the item folder
    images = os.path.join(item, item_id + '_VICSFILES', 'IMAGES')
    shutil.move(images, outside)
    os.symlink(outside, images)
elif action in ('copy-planted', 'copy-planted-named'):  # a file put among the copies
    images = os.path.join(item, item_id + '_VICSFILES', 'IMAGES')
    rows = list(csv.reader(open(report, newline='', encoding='utf-8')))[1:]
    listed = set(os.listdir(images))
    # Named by no row's MD5, or by the MD5 of a row whose copy the package does not hold.
    name = (hashlib.md5(b'planted').hexdigest().upper() if action == 'copy-planted'
            else next(r[6] for r in rows if r[6] not in listed))
    open(os.path.join(images, name), 'wb').write(b'planted')
elif action == 'package-padded':  # a megabyte of white space inside the package
    text = open(package, 'rb').read()
    at = text.index(b'"Media"')
    open(package, 'wb').write(text[:at] + b' ' * (1 << 20) + text[at:])
elif action == 'zip-append':
    open(zip_path, 'ab').write(b'appended after the end record')
elif action == 'zip-prepend':
    data = open(zip_path, 'rb').read()
    open(zip_path, 'wb').write(b'P' * 100 + data)
elif action == 'tar-append':
    open(tar_path, 'ab').write(b'\x01' + bytes(511))
elif action in ('zip-local-method', 'zip-local-crc', 'zip-local-size'):
    entries, _ = zip_entries(open(zip_path, 'rb').read())
    local = entries[0][1]
    field = {'zip-local-method': (8, 2), 'zip-local-crc': (14, 4), 'zip-local-size': (22, 4)}
    xor_field(zip_path, local + field[action][0], field[action][1])
elif action == 'zip-overlap':  # a second directory entry for the first member's local header
    data = open(zip_path, 'rb').read()
    entries, end = zip_entries(data)
    first, second = entries[0][0], entries[1][0]
    size, offset = struct.unpack('<II', data[end + 12:end + 20])
    extra = data[first:second]
    count = struct.unpack('<H', data[end + 10:end + 12])[0] + 1
    record = data[end:end + 8] + struct.pack('<HHII', count, count, size + len(extra),
                                             offset) + data[end + 20:]
    open(zip_path, 'wb').write(data[:offset + size] + extra + record)
elif action == 'report-row-deleted':
    lines = open(report, 'rb').read().split(b'\r\n')
    del lines[1]
    open(report, 'wb').write(b'\r\n'.join(lines))
elif action == 'entry-deleted':  # a Media entry and its copy gone, the package still valid
    doc = json.load(open(package))
    gone = doc['value'][0]['Media'].pop(0)
    json.dump(doc, open(package, 'w'))
    os.remove(os.path.join(item, *gone['RelativeFilePath'].split('\\')[1:]))
elif action == 'tar-planted':  # a member that no report lists
    with tarfile.open(tar_path, 'a', format=tarfile.PAX_FORMAT) as t:
        t.addfile(member_info('planted/evidence.jpg', b'planted'), io.BytesIO(b'planted'))
elif action == 'tar-forged-earlier':  # an earlier member of a listed name, hidden by the real one
    name = first_tar_name()
    rewrite_tar([(member_info(name, b'forged'), b'forged')])
elif action == 'pax-wrap':  # a pax record length that wraps around 2^64 to the record's length
    record = b' path=' + b'a' * 10 + b'\n'
    length = 2 ** 64 + 20 + len(record)
    pax = str(length).encode() + record
    info = tarfile.TarInfo('pax')
    info.type = tarfile.XHDTYPE
    info.size = len(pax)
    with open(tar_path, 'rb') as f:
        original = f.read()
    header = info.tobuf(format=tarfile.USTAR_FORMAT)
    body = pax + bytes(-len(pax) % 512)
    open(tar_path, 'wb').write(header + body + original)
elif action in ('seal-genuine', 'seal-report-edited'):
    # A seal made again by hand over every output of the item, the run record last.
    names = sorted(n for n in os.listdir(item)
                   if n.startswith(job + '_Report.') or n in (job + '.tar', job + '.zip',
                                                              item_id + '.json',
                                                              job + '_PackageTypes.txt',
                                                              job + '_NotCollected.csv'))
    names += [job + '_Runs.txt', job + '_Acquisition.html']
    lines = ''.join('%s  %s\n' % (hashlib.sha256(open(os.path.join(item, n), 'rb').read())
                                  .hexdigest(), n) for n in names)
    open(os.path.join(item, job + '_Seal.sha256'), 'w').write(lines)
    if action == 'seal-report-edited':  # an access time changed, which nothing else checks
        data = open(report, 'rb').read()
        at = data.index(b'\r\n') + 2
        row = data[at:data.index(b'\r\n', at)]
        fields = row.split(b'","')
        fields[4] = fields[4][:-1] + (b'1' if fields[4][-1:] != b'1' else b'2')
        open(report, 'wb').write(data[:at] + b'","'.join(fields) + data[at + len(row):])
elif action == 'types-deleted':
    os.remove(os.path.join(item, job + '_PackageTypes.txt'))
elif action == 'zip-million':  # a million directory entries for one local header
    import zlib
    crc = zlib.crc32(b'x')
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, 1, 1, 1, 0) + b'ax'
    entry = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, crc, 1, 1, 1, 0,
                        0, 0, 0, 0, 0) + b'a'
    count = 10 ** 6
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(entry) * count,
                      len(local), 0)
    with open(zip_path, 'wb') as f:
        f.write(local)
        f.write(entry * count)
        f.write(end)
elif action == 'seal-and-zip-deleted':  # the record of the last run taken away
    os.remove(os.path.join(item, job + '_Seal.sha256'))
    os.remove(zip_path)
elif action == 'kept-report-edited':  # a row of the earlier run's report changed
    kept = [n for n in os.listdir(item) if n.startswith(job + '_Report.2')][0]
    data = open(os.path.join(item, kept), 'rb').read()
    open(os.path.join(item, kept), 'wb').write(data.replace(b'Beach', b'Beech', 1))
elif action == 'kept-report-deleted':
    os.remove(os.path.join(item, [n for n in os.listdir(item) if n.startswith(job + '_Report.2')][0]))
elif action == 'seal-foreign':  # a planted file sealed with its real digest
    open(os.path.join(item, 'notes.txt'), 'w').write('planted\n')
    with open(os.path.join(item, job + '_Seal.sha256'), 'a') as seal:
        seal.write('%s  notes.txt\n' % hashlib.sha256(b'planted\n').hexdigest())
elif action == 'run-unfinished':  # a run that started after the last seal and never ended
    with open(os.path.join(item, job + '_Runs.txt'), 'a') as runs:
        runs.write('run\t2030-01-01T00:00:00+00:00\thost\t4711\t%s_Report.csv\n' % job)
elif action == 'package-and-types-deleted':
    os.remove(package)
    os.remove(os.path.join(item, job + '_PackageTypes.txt'))
elif action == 'report-row-repeated':  # a row written twice
    data = open(report, 'rb').read()
    at = data.index(b'\r\n') + 2
    row = data[at:data.index(b'\r\n', at) + 2]
    open(report, 'wb').write(data + row)
elif action == 'runs-emptied':  # the run record cut to nothing, the seal left as it was
    open(os.path.join(item, job + '_Runs.txt'), 'w').close()
elif action == 'runs-cut':  # the last run's lines taken from the run record
    runs = os.path.join(item, job + '_Runs.txt')
    lines = open(runs, 'rb').read().splitlines(keepends=True)
    last = max(i for i, line in enumerate(lines) if line.startswith(b'run\t'))
    open(runs, 'wb').write(b''.join(lines[:last]))
elif action == 'runs-deleted':
    os.remove(os.path.join(item, job + '_Runs.txt'))
elif action == 'seal-emptied':
    open(os.path.join(item, job + '_Seal.sha256'), 'w').close()
elif action in ('seal-line-deleted', 'seal-runs-line-deleted'):  # a line taken from the seal
    seal = os.path.join(item, job + '_Seal.sha256')
    name = job + ('.zip' if action == 'seal-line-deleted' else '_Runs.txt')
    lines = open(seal).read().splitlines(keepends=True)
    open(seal, 'w').write(''.join(l for l in lines if not l.endswith('  %s\n' % name)))
elif action in ('unsealed', 'unsealed-copy-changed'):  # no seal and no run record at all
    os.remove(os.path.join(item, job + '_Seal.sha256'))
    os.remove(os.path.join(item, job + '_Runs.txt'))
    if action == 'unsealed-copy-changed':
        copies = os.path.join(item, item_id + '_VICSFILES')
        copy = sorted(os.path.join(d, n) for d, _, names in os.walk(copies) for n in names)[0]
        open(copy, 'ab').write(b'!')
elif action == 'none':
    pass
else:
    sys.exit('unknown action ' + action)
print(action)
