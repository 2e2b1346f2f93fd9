# Shared by the benchmark scripts (sourced); plain bash, python3 for the terminal dialogue.

# The median of the numbers on stdin, one a line.
median() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# A command as users run purgix-cli: no drive-map file, the map read from the system.
without_map() { env -u PURGIX_DRIVES "$@"; }

# Re-executes the calling script (once) in a mount namespace of its own. The drive letters of the
# system's map follow the mount order, which other programs change at any time; in here only the
# benchmark's own mounts come and go, so a letter looked up stays the benchmark's volume.
own_mount_namespace() { # "$0" "$@"
  [ -n "${PURGIX_BENCH_OWN_MOUNTS:-}" ] && return 0
  PURGIX_BENCH_OWN_MOUNTS=1 exec unshare --mount --propagation private "$@"
}

# The letter the system's map gives to the volume mounted at a folder.
system_letter() { # cli folder
  without_map "$1" list drives | awk -v point="${2%/}/" '$2 == point { print substr($1, 1, 1) }'
}

# The number the system's map gives to a disk.
system_disk() { # cli device
  without_map "$1" list disks | awk -v device="($2)" '$1 == "Disk" && $NF == device { print $2 }'
}

# Runs a command that asks for LÖSCHEN at a terminal, on a pseudo terminal, and types the word
# only when the disks it names are exactly the device given; otherwise it answers no. Disk
# numbers follow /sys/block, which other programs change at any time: a number looked up
# before may name someone else's disk by the time the command reads the map.
confirm_only() { # device command...
  python3 - "$@" <<'PY'
import os, pty, re, sys
device, argv = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(argv[0], argv)
seen, answered = b"", False
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if not answered and "LÖSCHEN".encode() in seen.rsplit(b"\n", 1)[-1]:
        named = set(re.findall(rb"\((/dev/[^)\s]+)\)", seen))
        ok = named == {device.encode()}
        os.write(fd, "LÖSCHEN\n".encode() if ok else b"\n")
        answered = True
        if not ok:
            sys.stderr.write("refused: the question names %s, not %s\n" % (named, device))
status = os.waitpid(pid, 0)[1]
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status))
PY
}
