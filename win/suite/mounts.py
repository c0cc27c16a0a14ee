"""The small disks some cases copy onto: tmpfs mounts, which only root
may make; elsewhere those cases are skipped."""

import os
import subprocess


def mount_tmpfs(path, size):
    """A tmpfs of `size` at `path`, made for it: False where mount is not
    permitted."""
    os.makedirs(path)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0


def cannot_mount():
    """Why a tmpfs could not be mounted: a user who is not root may not."""
    return "mounting a tmpfs needs root" if os.geteuid() != 0 else "cannot mount a tmpfs here"


def mount_full_disk(path):
    """A 64 KiB tmpfs: a copy larger than that fills it."""
    return mount_tmpfs(path, "64k")


def unmount(path):
    subprocess.run(["umount", path])


def unmount_under(folder):
    """What a run that was stopped midway left mounted."""
    with open("/proc/mounts") as f:
        points = [line.split()[1] for line in f]
    for point in points:
        if point.startswith(folder + os.sep):
            subprocess.run(["umount", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
