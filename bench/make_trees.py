#!/usr/bin/env python3
"""Builds the benchmark's data trees from a fixed seed, so every run measures the same bytes.
usage: make_trees.py ROOT [small|large|mixed ...]
  small: 20,000 files of 1-64 KiB in nested folders, some names with blanks and non-ASCII letters
  large: 8 files of 256 MiB
  mixed: about 5,000 files with a realistic size spread, pictures, videos and documents among them
Half the content is incompressible (random), half compressible (repeated text)."""
import os
import random
import sys

TEXT = (b"Meeting notes: invoice 2023-117 paid in full; shipment delayed. " * 64)


def content(rng, size):
    if rng.random() < 0.5:
        return rng.randbytes(size)
    reps = size // len(TEXT) + 1
    return (TEXT * reps)[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def small(root, rng):
    names = ['report', 'Bild Übersicht', 'notes', 'scan 0', 'données', 'mail', 'log']
    for i in range(20000):
        folder = os.path.join(root, f'dept{i % 10}', f'case {i % 97}', f'sub{i % 7}')
        name = f'{names[i % len(names)]}-{i}.dat'
        write(os.path.join(folder, name), content(rng, rng.randint(1024, 65536)))


def large(root, rng):
    for i in range(8):
        path = os.path.join(root, f'image{i}.raw')
        os.makedirs(root, exist_ok=True)
        with open(path, 'wb') as f:
            block = content(rng, 1 << 20)
            for j in range(256):
                f.write(block if j % 2 else rng.randbytes(1 << 20))


def mixed(root, rng):
    kinds = ['.jpg', '.png', '.mp4', '.mov', '.docx', '.pdf', '.xlsx', '.txt', '.log', '.zip', '.dat']
    for i in range(5000):
        ext = kinds[i % len(kinds)]
        r = rng.random()
        size = int(1024 * (2 ** (r * 11)))  # 1 KiB .. 2 MiB, most of them small
        folder = os.path.join(root, f'user{i % 5}', ['Pictures', 'Videos', 'Documents', 'Downloads'][i % 4])
        write(os.path.join(folder, f'file {i}{ext}'), content(rng, size))


def main():
    root = sys.argv[1]
    for tree in sys.argv[2:] or ['small', 'large', 'mixed']:
        target = os.path.join(root, tree)
        if os.path.exists(os.path.join(target, '.complete')):
            continue
        rng = random.Random(f'tavrin-{tree}')
        {'small': small, 'large': large, 'mixed': mixed}[tree](target, rng)
        open(os.path.join(target, '.complete'), 'w').close()


if __name__ == '__main__':
    main()
