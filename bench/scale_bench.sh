#!/usr/bin/env bash
# ZIP and TAR members per second as the archive grows: tiny files (0-511 bytes, fixed seed) in
# 100 files per folder, two folder levels deep, each count collected into a new archive by
# tavrin-cli collect --archive zip and --archive tar; the whole run is timed (/usr/bin/time), so
# the figures include walking, reading, digests and the report. Not part of the test command.
# The trees go to a temporary folder (TMPDIR, else /tmp) and are deleted after each count.
# usage: bench/scale_bench.sh TAVRIN_CLI [COUNT ...]   (default counts: 10000 100000 1000000)
set -euo pipefail
cli=$(realpath "$1")
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
root=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-scale-XXXXXX")
trap 'rm -rf "$root"' EXIT

echo "| members | ZIP s | ZIP members/s | ZIP peak MiB | TAR s | TAR members/s | TAR peak MiB |"
echo "|---|---|---|---|---|---|---|"
for n in "${counts[@]}"; do
  python3 - "$root/tree" "$n" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(n)
for i in range(n):
    folder = os.path.join(root, f'dept{i // 10000:03d}', f'folder{i // 100 % 100:02d}')
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f'note-{i:07d}.txt'), 'wb') as f:
        f.write(rng.randbytes(rng.randint(0, 511)))
PY
  row="| $(python3 -c "print(f'{$n:,}')")"
  for format in zip tar; do
    rm -rf "$root/work"
    /usr/bin/time -f '%e %M' -o "$root/time" "$cli" collect --case SCALE-1 --item "N$n" \
      --source "$root/tree" --workdir "$root/work" --archive "$format" > "$root/out"
    read -r secs kib < "$root/time"
    read_count=$(sed -n 's/^Total Files Successfully Read:\t*//p' "$root/out")
    [ "$read_count" = "$n" ] || { echo "run over $n files read $read_count" >&2; exit 1; }
    row+=" | $secs | $(python3 -c "print(f'{$n / $secs:,.0f}')") | $((kib / 1024))"
  done
  echo "$row |"
  rm -rf "$root/tree" "$root/work"
done
