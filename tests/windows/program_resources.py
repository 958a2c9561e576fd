"""Checks that both programs of the Windows bundle carry a resource section with their icon (every
size from 16 to 256 pixels) and their version information, as objdump and the bytes of the
resource show them, and that the bundle holds its README. usage: program_resources.py BUNDLE.zip"""
import os
import subprocess
import sys
import tempfile
import zipfile

bundle = sys.argv[1]
failures = []
with tempfile.TemporaryDirectory() as scratch, zipfile.ZipFile(bundle) as z:
    names = z.namelist()
    top = names[0].split('/')[0]
    if f'{top}/README.txt' not in names:
        failures.append('the bundle has no README.txt')
    for program in ('tavrin.exe', 'tavrin-cli.exe'):
        path = z.extract(f'{top}/{program}', scratch)
        headers = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', path], check=True,
                                 stdout=subprocess.PIPE).stdout.decode('utf-8', 'replace')
        if '.rsrc' not in headers:
            failures.append(f'{program} has no resource section')
        data = open(path, 'rb').read()
        for text in ('ProductName', 'Tavrin', 'FileVersion', '1.3.7', 'CompanyName',
                     program[:-4]):
            if text.encode('utf-16-le') not in data:
                failures.append(f'{program} does not carry {text!r} in its version information')
        # The icon's images are PNG streams of the sizes 16 to 256.
        for size in (16, 32, 48, 256):
            ihdr = b'IHDR' + size.to_bytes(4, 'big') + size.to_bytes(4, 'big')
            if ihdr not in data:
                failures.append(f'{program} has no {size}x{size} icon image')
if failures:
    print('\n'.join(failures))
    sys.exit(1)
print('ok: both programs carry their icon and version information')
