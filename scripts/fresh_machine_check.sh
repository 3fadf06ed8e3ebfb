#!/usr/bin/env bash
# Runs the project's CI command on a fresh, minimal Debian 12 machine: builds a bookworm root with
# debootstrap, clones this repository into it (the committed HEAD, or the commit given), and runs
# .ci/run inside with chroot. A missing package in scripts/setup.sh shows up here, where a developer's
# machine that already has it would hide it.
#
#   scripts/fresh_machine_check.sh [COMMIT]
#
# As root. The corpus (../shared beside the repository) is mounted read-only at the same place
# inside. The bare root is cached as a tarball in $TRIMVEX_FRESH_CACHE (default
# /var/cache/trimvex-fresh); the machine itself is made anew on every run, under
# $TRIMVEX_FRESH_ROOT (default /var/tmp/trimvex-fresh). The log goes to standard output.
# $TRIMVEX_FRESH_COMMAND replaces .ci/run by another command run in the clone (for example the
# setup step and one group of tests after a change to the setup).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:-HEAD}"
commit="$(git -C "$here" rev-parse --verify "$commit^{commit}")"
shared="$(cd "$here/.." && pwd)/shared"
cache="${TRIMVEX_FRESH_CACHE:-/var/cache/trimvex-fresh}"
root="${TRIMVEX_FRESH_ROOT:-/var/tmp/trimvex-fresh}/root"
mirror="${TRIMVEX_FRESH_MIRROR:-http://deb.debian.org/debian}"
command="${TRIMVEX_FRESH_COMMAND:-.ci/run}"
tarball="$cache/bookworm-minbase.tar.gz"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_machine_check: needs root (debootstrap and chroot)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

mounted=()
release_mounts() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap release_mounts EXIT

# Removes a previous machine, refusing while anything is still mounted below it (a bind mount of
# /dev or of the corpus must never be deleted through).
remove_root() {
  [ -e "$root" ] || return 0
  if awk -v r="$root" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "fresh_machine_check: something is still mounted under $root; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
}

bind() {  # bind SOURCE TARGET [ro]
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
  if [ "${3:-}" = ro ]; then mount -o remount,bind,ro "$2"; fi
}

start=$(date +%s)
mkdir -p "$cache"
if [ ! -s "$tarball" ]; then
  echo "== building the bookworm base tarball (once)"
  mkdir -p "$cache/tmp"
  debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$cache/tmp/root" "$mirror"
  mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$cache/tmp"
fi

remove_root
mkdir -p "$root"
echo "== unpacking a new Debian 12 root in $root"
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" >/dev/null

# The same package sources as this machine, so the fresh machine gets the same versions.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

repo_inside="/work/$(basename "$here")"
echo "== cloning $commit into $repo_inside"
git clone -q --no-hardlinks "$here" "$root$repo_inside"
git -C "$root$repo_inside" checkout -q --detach "$commit"

mount -t proc proc "$root/proc"; mounted+=("$root/proc")
mount -t sysfs sysfs "$root/sys"; mounted+=("$root/sys")
bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666 2>/dev/null \
  && mounted+=("$root/dev/pts") || true
mount -t tmpfs tmpfs "$root/dev/shm"; mounted+=("$root/dev/shm")
bind "$shared" "$root/work/shared" ro

echo "== running $command inside"
status=0
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "cd '$repo_inside' && $command" || status=$?

release_mounts
echo "== fresh-machine check of $commit: $([ $status -eq 0 ] && echo passed || echo "FAILED ($status)")" \
  "in $(( $(date +%s) - start )) s"
exit $status
