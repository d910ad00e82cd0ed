#!/usr/bin/env python3
"""The Windows programs are the same bytes wherever and whenever they are
built: a copy of these sources in another folder, built again later by
./scripts/build-windows into another build folder, without the compiler
cache and with the same build settings, gives programs with the same
SHA-256 as this build's; and no program holds the path of a source, build
or library folder.

  windows_reproducible_build_test.py SOURCE_DIR BUILD_DIR DEPS_PREFIX SERVICE_URL CA_CERT RELEASE_KEY

BUILD_DIR is this build (made from SOURCE_DIR with the libraries of
DEPS_PREFIX, which the second build uses too); SERVICE_URL, CA_CERT and
RELEASE_KEY are its build settings. The programs are signed: the second
build signs with this build's code-signing certificate and key
(BUILD_DIR/code-signing.env) at the same signing time (SOURCE_DATE_EPOCH,
or this checkout's last commit). Exit status 0 when every program matches,
1 otherwise."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ["src/moonvale-launcher.exe", "src/moonvale-launcher-next.exe", "tools/game-stub/moonvale-game-stub.exe"]
BUILD_SECONDS = 900


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def paths_inside(program, folders):
    """The folders whose path the program's bytes hold, as UTF-8 or UTF-16."""
    with open(program, "rb") as f:
        data = f.read()
    return [folder for folder in folders
            if folder.encode() in data or folder.encode("utf-16-le") in data]


def code_signing_settings(build):
    """This build's code-signing files as build settings for another build."""
    settings = {}
    with open(os.path.join(build, "code-signing.env"), encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            settings[name] = value
    return [f"-D{name}={settings.get(name, '')}" for name in
            ("MOONVALE_CODE_SIGNING_CERT", "MOONVALE_CODE_SIGNING_KEY", "MOONVALE_CODE_SIGNING_CA")]


def signing_time(source):
    """The signing time of this build: the copy has no repository to read it from."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return os.environ["SOURCE_DATE_EPOCH"]
    return subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True, capture_output=True,
                          text=True, timeout=60).stdout.strip()


def copy_sources(source, target):
    """The checkout as a player has it: without build folders, captures and
    the repository's own data."""
    shutil.copytree(source, target, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if folder == source and n in
                                                  ("build", "target", ".git")])


def main():
    source, build, deps_prefix, url, ca_cert, release_key = sys.argv[1:7]
    source, build = os.path.realpath(source), os.path.realpath(build)
    deps_root = os.path.dirname(os.path.realpath(deps_prefix))
    failures = []
    with tempfile.TemporaryDirectory(prefix="moonvale-rebuild-") as folder:
        other_source = os.path.join(folder, "checkout")
        other_build = os.path.join(folder, "windows")
        copy_sources(source, other_source)
        environment = dict(os.environ, MOONVALE_WINDOWS_DEPS_DIR=deps_root, CCACHE_DISABLE="1",
                           SOURCE_DATE_EPOCH=signing_time(source),
                           MOONVALE_JOBS=os.environ.get("MOONVALE_JOBS", "4"))
        try:
            # At the lowest priority: the tests that run beside it wait for
            # windows and programs, and must not be starved of the processor.
            rebuilt = subprocess.run(["nice", "-n", "19", os.path.join(other_source, "scripts", "build-windows"),
                                      other_build,
                                      f"-DMOONVALE_SERVICE_URL={url}", f"-DMOONVALE_CA_CERT={ca_cert}",
                                      f"-DMOONVALE_RELEASE_PUBLIC_KEY={release_key}", *code_signing_settings(build)],
                                     env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=BUILD_SECONDS)
        except subprocess.TimeoutExpired:
            print(f"FAILED: the second build took more than {BUILD_SECONDS} s")
            return 1
        if rebuilt.returncode != 0:
            print(f"FAILED: the second build failed:\n{rebuilt.stdout[-3000:]}\n{rebuilt.stderr[-3000:]}")
            return 1
        for program in PROGRAMS:
            first, second = os.path.join(build, program), os.path.join(other_build, program)
            if sha256(first) != sha256(second):
                failures.append(f"{program}: {sha256(first)} here, {sha256(second)} from the other folder")
            for built, folders in ((first, [source, build, deps_root]), (second, [other_source, other_build])):
                held = paths_inside(built, folders)
                if held:
                    failures.append(f"{built} holds the path {held[0]}")
            print(f"{program}: {sha256(first)}", flush=True)
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
