#!/usr/bin/env python3
"""Makes the Debian packages from a release build of its own, unpacks each into a throw-away root
and runs its programs from there with the system's libraries; checks that each package depends
on the package of every library its programs link, and that lintian finds no error.

Usage: package_test.py SOURCE_DIR WORK_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

from install_test import version_failure

PACKAGES = {
    "kestrine": ("kestrine", "kestrine-records"),
    "kestrine-cli": ("kestrine-cli",),
    "orvane-sim": ("orvane-sim",),
}


def release_build(source, work):
    build = os.path.join(work, "release")
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKESTRINE_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build], check=True, stdout=subprocess.DEVNULL)
    return build


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def depended_packages(deb):
    names = set()
    for alternatives in field(deb, "Depends").split(","):
        for alternative in alternatives.split("|"):
            if alternative.strip():
                names.add(re.split(r"[\s(:]", alternative.strip())[0])
    return names


def owner_of(path):
    """The installed package that holds the file, by the path as found or as the link resolves
    (with merged /usr, dpkg knows a library by one of the two)."""
    for candidate in (path, os.path.realpath(path)):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


def linked_packages(program):
    """The package of each library that the program names as needed, as the system resolves
    it."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        subprocess.run(["readelf", "-d", program], check=True,
                                       capture_output=True, text=True).stdout)
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", subprocess.run(
        ["ldd", program], check=True, capture_output=True, text=True).stdout, re.M))
    owners = {}
    for library in needed:
        path = resolved.get(library)
        if path is None:
            owners[library] = None
            continue
        owners[library] = owner_of(path)
    return owners


def main():
    source, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    build = release_build(source, work)
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    failures = []
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                       check=True, stdout=subprocess.DEVNULL)
        debs = {}
        for name in os.listdir(out):
            if name.endswith(".deb"):
                debs[field(os.path.join(out, name), "Package")] = os.path.join(out, name)
        if sorted(debs) != sorted(PACKAGES):
            failures.append("made the packages %s, not %s" % (sorted(debs), sorted(PACKAGES)))
        for package, programs in PACKAGES.items():
            deb = debs.get(package)
            if deb is None:
                continue
            depends = depended_packages(deb)
            with tempfile.TemporaryDirectory() as root:
                subprocess.run(["dpkg", "-x", deb, root], check=True)
                for name in programs:
                    program = os.path.join(root, "usr", "bin", name)
                    if not os.access(program, os.X_OK):
                        failures.append("%s holds no usr/bin/%s" % (package, name))
                        continue
                    failure = version_failure(program, name, env)
                    if failure:
                        failures.append("from %s: %s" % (package, failure))
                    for library, owner in linked_packages(program).items():
                        if owner is None:
                            failures.append("%s: %s is not found on this system" % (name, library))
                        elif owner not in depends:
                            failures.append("%s links %s of %s, which %s does not depend on (%s)"
                                            % (name, library, owner, package, sorted(depends)))
        lint = subprocess.run(["lintian", "--fail-on", "error", *debs.values()],
                              capture_output=True, text=True)
        if lint.returncode != 0:
            failures.append("lintian:\n%s%s" % (lint.stdout, lint.stderr))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
