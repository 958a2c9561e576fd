"""Damages a case folder one way, with python's own archive readers and writers.
usage: case_damage.py ACTION ITEM_FOLDER JOB NAME_PART
ACTION: tar-flip, tar-remove, zip-flip, zip-remove, copy-delete, copy-change, entry-size,
        report-tear. NAME_PART picks the member, copy or entry: the first whose name holds it.
Prints the full name of what it damaged."""
import glob
import json
import os
import sys
import tarfile
import zipfile

action, item, job, part = sys.argv[1:5]
tar_path = os.path.join(item, job + '.tar')
zip_path = os.path.join(item, job + '.zip')


def flip(path, offset):
    with open(path, 'r+b') as f:
        f.seek(offset)
        b = f.read(1)
        f.seek(offset)
        f.write(bytes([b[0] ^ 0x55]))


if action == 'tar-flip':
    with tarfile.open(tar_path, encoding='utf-8', errors='surrogateescape') as t:
        m = next(m for m in t.getmembers() if part in m.name and m.size > 0)
    flip(tar_path, m.offset_data + m.size // 2)
    print(m.name)
elif action == 'tar-remove':
    src = tarfile.open(tar_path, encoding='utf-8', errors='surrogateescape')
    members = src.getmembers()
    gone = next(m for m in members if part in m.name)
    out = tarfile.open(tar_path + '.new', 'w', format=tarfile.PAX_FORMAT, encoding='utf-8',
                       errors='surrogateescape')
    for m in members:
        if m is not gone:
            out.addfile(m, src.extractfile(m))
    out.close()
    src.close()
    os.replace(tar_path + '.new', tar_path)
    print(gone.name)
elif action == 'zip-flip':
    with zipfile.ZipFile(zip_path) as z:
        info = next(i for i in z.infolist() if part in i.filename and i.compress_size > 4)
    with open(zip_path, 'rb') as f:
        f.seek(info.header_offset + 26)
        n, e = int.from_bytes(f.read(2), 'little'), int.from_bytes(f.read(2), 'little')
    flip(zip_path, info.header_offset + 30 + n + e + info.compress_size // 2)
    print(info.filename)
elif action == 'zip-remove':
    src = zipfile.ZipFile(zip_path)
    gone = next(i for i in src.infolist() if part in i.filename)
    with zipfile.ZipFile(zip_path + '.new', 'w', zipfile.ZIP_DEFLATED) as out:
        for i in src.infolist():
            if i is not gone:
                out.writestr(i, src.read(i))
    src.close()
    os.replace(zip_path + '.new', zip_path)
    print(gone.filename)
elif action in ('copy-delete', 'copy-change'):
    doc = json.load(open(glob.glob(os.path.join(item, '*.json'))[0]))
    entry = next(e for e in doc['value'][0]['Media'] if part in e['MediaFiles'][0]['FileName'])
    copy = os.path.join(item, entry['RelativeFilePath'].split('\\')[1], *entry['RelativeFilePath'].split('\\')[2:])
    if action == 'copy-delete':
        os.remove(copy)
    else:
        flip(copy, 0)
    print(copy)
elif action == 'entry-size':
    path = glob.glob(os.path.join(item, '*.json'))[0]
    text = open(path).read()
    doc = json.loads(text)
    entry = next(e for e in doc['value'][0]['Media'] if part in e['MediaFiles'][0]['FileName'])
    old = '"MD5":"%s",\n' % entry['MD5']
    at = text.index('"MediaSize":%d' % entry['MediaSize'], text.index(old))
    text = text[:at] + '"MediaSize":%d' % (entry['MediaSize'] + 1) + \
        text[at + len('"MediaSize":%d' % entry['MediaSize']):]
    open(path, 'w').write(text)
    print(entry['MediaFiles'][0]['FilePath'])
elif action == 'report-tear':
    path = os.path.join(item, job + '_Report.csv')
    data = open(path, 'rb').read()
    open(path, 'wb').write(data[:-7])
    print(path)
else:
    sys.exit('unknown action ' + action)
