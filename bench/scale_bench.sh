#!/usr/bin/env bash
# Time and peak memory as the tree grows: tiny files (20-60 bytes, fixed seed) in folders of
# 1,000, each count collected by tavrin-cli as report only, TAR and ZIP, each of those items
# verified, and the same trees read by the peers: hashdeep (-c md5 -r -j2, as report only) and
# GNU tar (--format=pax, as TAR). Every command is timed whole by /usr/bin/time (seconds, peak
# resident memory, and what the process wrote to the disk). Not part of the test command.
# The trees go to a temporary folder (TMPDIR, else /tmp) and are deleted after each count. With
# TAVRIN_SCALE_IMAGE=GB (as root) they go to an ext4 image of that size with inline_data, which
# holds a tiny file in its inode: ten million files fit in a few GB. The image is removed at the
# end.
# usage: bench/scale_bench.sh TAVRIN_CLI [COUNT ...]   (default counts: 10000 100000 1000000)
set -euo pipefail
cli=$(realpath "$1")
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
root=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-scale-XXXXXX")
trap 'rm -rf "$root"' EXIT
if [ -n "${TAVRIN_SCALE_IMAGE:-}" ]; then
  largest=$(printf '%s\n' "${counts[@]}" | sort -n | tail -1)
  truncate -s "${TAVRIN_SCALE_IMAGE}G" "$root.img"
  mkfs.ext4 -q -O inline_data -I 512 -N $((largest * 2 + 100000)) "$root.img"
  mount -o loop "$root.img" "$root"
  trap 'umount "$root"; rm -rf "$root" "$root.img"' EXIT
fi

# Runs a command under /usr/bin/time; prints "<seconds> <peak MiB> <MB written to the disk>"
# (file system outputs are counted in blocks of 512 bytes).
timed() {
  sync
  /usr/bin/time -f '%e %M %O' -o "$root/time" "$@" > "$root/out" 2>&1 ||
    { echo "failed: $*" >&2; tail -5 "$root/out" >&2; exit 1; }
  read -r secs kib blocks < "$root/time"
  echo "$secs $((kib / 1024)) $((blocks / 2048))"
}

echo "| files | run | tavrin s | tavrin peak MiB | tavrin written MB | peer | peer s | peer peak MiB |"
echo "|---|---|---|---|---|---|---|---|"
for n in "${counts[@]}"; do
  python3 - "$root/tree" "$n" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(n)
for i in range(n):
    folder = os.path.join(root, f'part{i // 100000:02d}', f'folder{i // 1000 % 100:02d}')
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f'note-{i:07d}.txt'), 'wb') as f:
        f.write(rng.randbytes(rng.randint(20, 60)))
PY
  files=$(python3 -c "print(f'{$n:,}')")
  sync
  for run in report tar zip; do
    extra=()
    [ "$run" = report ] || extra=(--archive "$run")
    rm -rf "$root/work"
    read -r secs mib written < <(timed "$cli" collect --case SCALE-1 --item "$run" --source "$root/tree" \
      --workdir "$root/work" --quiet "${extra[@]}")
    read_count=$(sed -n 's/^Total Files Successfully Read:\t*//p' "$root/out")
    [ "$read_count" = "$n" ] || { echo "run over $n files read $read_count" >&2; exit 1; }
    case $run in
      report) peer=(hashdeep -c md5 -r -j2 "$root/tree"); name="hashdeep" ;;
      tar) peer=(tar --format=pax -cf "$root/peer.tar" -C "$root" tree); name="GNU tar" ;;
      zip) peer=(); name="" ;;
    esac
    peer_cols="|  |  | "
    if [ ${#peer[@]} -gt 0 ]; then
      read -r psecs pmib _ < <(timed "${peer[@]}")
      peer_cols="| $name | $psecs | $pmib"
      rm -f "$root/peer.tar"
    fi
    echo "| $files | $run | $secs | $mib | $written $peer_cols |"
    if [ "$run" != report ]; then
      read -r vsecs vmib _ < <(timed "$cli" verify --case SCALE-1 --item "$run" \
        --workdir "$root/work" --quiet)
      echo "| $files | verify $run | $vsecs | $vmib |  |  |  |  |"
    fi
    if [ "$run" = zip ]; then
      read -r vsecs vmib _ < <(timed "$cli" verify --case SCALE-1 --item "$run" \
        --workdir "$root/work" --quiet --source "$root/tree")
      echo "| $files | verify $run --source | $vsecs | $vmib |  |  |  |  |"
    fi
  done
  rm -rf "$root/tree" "$root/work"
done
