#!/usr/bin/env python3
"""The pin list of scripts/windows-deps (--sources-only and --update-pins),
against an apt repository of this test's own, served over HTTP on
loopback: a suite serving the small source package moonvale-probe in
versions 1.0, 1.1 and 1.2, and a security suite serving 1.3.

- the pinned version is fetched, its files checked, and the report says
  when the security suite has a newer one;
- a pinned version the mirror does not serve: a release build
  (MOONVALE_RELEASE_BUILD=1) stops naming the package and the version and
  unpacks nothing; any other takes the nearest version and says so;
- a download that fails a few times (the mirror answers 503) is tried
  again and takes the pinned version; one that keeps failing stops a
  release build saying so (not that the version is not served), makes any
  other take the nearest version and say why in its report, and marks
  nothing: the next run takes the pinned version once it is served again;
- a pinned version served with other bytes stops every build;
- a line without hashes (a library just added) is no pin: a release build
  stops, any other takes that version (or the newest) and says so;
- --update-pins moves the list to the newest version served, prints the
  change, keeps the list's comments, and the list it writes then serves a
  release build.

  windows_deps_test.py SOURCE_DIR

Needs root (the private apt configuration runs apt as root). Exit status 0
when every case passes, 77 when not root."""
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE_DIR = sys.argv[1]
WINDOWS_DEPS = os.path.join(SOURCE_DIR, "scripts", "windows-deps")
PACKAGE = "moonvale-probe"
SUITES = {"bookworm": ("1.0", "1.1", "1.2"), "bookworm-security": ("1.3",)}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Repository:
    """The source packages, their Sources indexes and Release files."""

    def __init__(self, folder):
        self.folder = folder
        self.pool = os.path.join(folder, "repo", "pool")
        for suite, versions in SUITES.items():
            pool = os.path.join(self.pool, suite)
            os.makedirs(pool)
            for version in versions:
                self.make_source(pool, version)
            index = os.path.join(folder, "repo", "dists", suite, "main", "source")
            os.makedirs(index)
            sources = subprocess.run(["dpkg-scansources", os.path.join("pool", suite), "/dev/null"],
                                     cwd=os.path.join(folder, "repo"), capture_output=True, check=True,
                                     timeout=60).stdout
            with open(os.path.join(index, "Sources"), "wb") as f:
                f.write(sources)
            with open(os.path.join(folder, "repo", "dists", suite, "Release"), "w") as f:
                f.write(f"Suite: {suite}\nCodename: {suite}\nDate: Thu, 01 Jan 2026 00:00:00 UTC\n"
                        f"Components: main\nSHA256:\n {hashlib.sha256(sources).hexdigest()} {len(sources)}"
                        " main/source/Sources\n")
        self.sources_list = os.path.join(folder, "sources.list")
        with open(self.sources_list, "w") as f:
            for suite in SUITES:
                f.write(f"deb-src [trusted=yes] file:{folder}/repo {suite} main\n")

    def make_source(self, pool, version):
        tree = os.path.join(self.folder, f"{PACKAGE}-{version}")
        os.makedirs(os.path.join(tree, "debian", "source"))
        files = {
            "debian/source/format": "3.0 (native)\n",
            "debian/control": f"Source: {PACKAGE}\nMaintainer: Quorl <builds@quorl.example>\n\n"
                              f"Package: {PACKAGE}\nArchitecture: all\nDescription: probe\n probe\n",
            "debian/changelog": f"{PACKAGE} ({version}) bookworm; urgency=low\n\n  * Version {version}.\n\n"
                                " -- Quorl <builds@quorl.example>  Thu, 01 Jan 2026 00:00:00 +0000\n",
            "VERSION": version + "\n",
        }
        for name, text in files.items():
            with open(os.path.join(tree, name), "w") as f:
                f.write(text)
        subprocess.run(["dpkg-source", "-b", tree], cwd=pool, capture_output=True, check=True, timeout=60)
        shutil.rmtree(tree)

    def files(self, version):
        """The pin list's words for a version: its .dsc and tarball."""
        suite = next(s for s, versions in SUITES.items() if version in versions)
        names = [f"{PACKAGE}_{version}.dsc", f"{PACKAGE}_{version}.tar.xz"]
        return [f"{name}={sha256(os.path.join(self.pool, suite, name))}" for name in names]

    def withdraw(self, version):
        """The mirror lists the version but no longer serves its tarball."""
        suite = next(s for s, versions in SUITES.items() if version in versions)
        os.rename(os.path.join(self.pool, suite, f"{PACKAGE}_{version}.tar.xz"),
                  os.path.join(self.folder, f"withdrawn-{version}.tar.xz"))

    def restore(self, version):
        suite = next(s for s, versions in SUITES.items() if version in versions)
        os.rename(os.path.join(self.folder, f"withdrawn-{version}.tar.xz"),
                  os.path.join(self.pool, suite, f"{PACKAGE}_{version}.tar.xz"))


class Mirror(http.server.ThreadingHTTPServer):
    """The repository over HTTP on loopback. failures[NAME] is how many of
    the next requests for a file of that name are answered 503."""

    def __init__(self, folder):
        self.failures = {}
        self.lock = threading.Lock()
        mirror = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *arguments, **options):
                super().__init__(*arguments, directory=folder, **options)

            def send_head(self):
                name = os.path.basename(self.path)
                with mirror.lock:
                    failing = mirror.failures.get(name, 0) > 0
                    if failing:
                        mirror.failures[name] -= 1
                if failing:
                    self.send_error(503)
                    return None
                return super().send_head()

            def log_message(self, *arguments):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server_address[1]}"
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def fail(self, name, count):
        with self.lock:
            self.failures[name] = count

    def failures_left(self, name):
        with self.lock:
            return self.failures.get(name, 0)


class PinList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="moonvale-windows-deps-")
        cls.repository = Repository(cls.folder)
        cls.mirror = Mirror(os.path.join(cls.folder, "repo"))
        with open(cls.repository.sources_list, "w") as f:
            for suite in SUITES:
                f.write(f"deb-src [trusted=yes] {cls.mirror.url} {suite} main\n")

    @classmethod
    def tearDownClass(cls):
        cls.mirror.shutdown()
        cls.mirror.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.deps = tempfile.mkdtemp(prefix="deps-", dir=self.folder)
        self.pins = os.path.join(self.deps, "pins")

    def pin(self, version, files=None):
        with open(self.pins, "w") as f:
            f.write("# The probe's pin.\n")
            f.write(" ".join([PACKAGE, version, *(self.repository.files(version) if files is None else files)]) + "\n")

    def run_deps(self, *arguments, release=False):
        environment = {name: value for name, value in os.environ.items() if not name.lower().endswith("_proxy")}
        environment.update(MOONVALE_WINDOWS_DEPS_APT_SOURCES=self.repository.sources_list,
                           MOONVALE_WINDOWS_DEPS_PINS=self.pins, MOONVALE_RELEASE_BUILD="1" if release else "0")
        return subprocess.run([WINDOWS_DEPS, *arguments, self.deps], env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)

    def unpacked(self):
        """The versions unpacked under the folder's src/, by their VERSION file."""
        source = os.path.join(self.deps, "src")
        found = []
        for name in sorted(os.listdir(source)) if os.path.isdir(source) else []:
            path = os.path.join(source, name, "VERSION")
            if os.path.isfile(path):
                with open(path) as f:
                    found.append(f.read().strip())
        return found

    def test_the_pinned_version_and_a_newer_security_release(self):
        self.pin("1.1")
        for release in (False, True):
            with self.subTest(release=release):
                done = self.run_deps("--sources-only", release=release)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.unpacked(), ["1.1"])
                self.assertIn(f"{PACKAGE}: the distribution has a newer security release, 1.3, than the pinned 1.1",
                              done.stderr)
                self.assertNotIn("NOT the pinned", done.stderr)

    def test_a_pinned_version_the_mirror_does_not_serve(self):
        cases = [  # pinned, nearest served
            ("1.1", "1.2"),
            ("1.3", "1.2"),
        ]
        for pinned, nearest in cases:
            with self.subTest(pinned=pinned):
                self.setUp()
                self.pin(pinned)
                self.repository.withdraw(pinned)
                try:
                    done = self.run_deps("--sources-only", release=True)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(f"the release build needs {PACKAGE} {pinned}", done.stderr)
                    self.assertEqual(self.unpacked(), [])

                    done = self.run_deps("--sources-only")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(self.unpacked(), [nearest])
                    self.assertIn(f"Windows libraries: {PACKAGE}: built from {nearest}, NOT the pinned {pinned}",
                                  done.stderr)
                    with open(os.path.join(self.deps, "pins-report")) as f:
                        self.assertIn(f"NOT the pinned {pinned}", f.read())
                finally:
                    self.repository.restore(pinned)

        # A version the lists do not know at all.
        self.setUp()
        self.pin("1.5", self.repository.files("1.1"))
        done = self.run_deps("--sources-only", release=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(f"the release build needs {PACKAGE} 1.5 ({self.pins}), which the mirror does not serve",
                      done.stderr)
        done = self.run_deps("--sources-only")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.unpacked(), ["1.3"])
        self.assertIn(f"{PACKAGE}: built from 1.3, NOT the pinned 1.5, which the mirror does not serve", done.stderr)

    def test_a_failing_download_is_tried_again_and_marks_nothing(self):
        tarball = f"{PACKAGE}_1.1.tar.xz"
        self.pin("1.1")
        self.mirror.fail(tarball, 2)
        done = self.run_deps("--sources-only", release=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.unpacked(), ["1.1"])
        self.assertEqual(self.mirror.failures_left(tarball), 0)

        self.setUp()
        self.pin("1.1")
        self.mirror.fail(tarball, 1000)
        try:
            done = self.run_deps("--sources-only", release=True)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(f"the release build needs {PACKAGE} 1.1 ({self.pins}), which could not be downloaded in this"
                          " run", done.stderr)
            self.assertIn("503", done.stderr)
            self.assertNotIn("does not serve", done.stderr)
            self.assertEqual(self.unpacked(), [])

            done = self.run_deps("--sources-only")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(self.unpacked(), ["1.2"])
            with open(os.path.join(self.deps, "pins-report")) as f:
                self.assertIn(f"{PACKAGE}: built from 1.2, NOT the pinned 1.1, which could not be downloaded in this run",
                              f.read())
        finally:
            self.mirror.fail(tarball, 0)
        shutil.rmtree(os.path.join(self.deps, "src"))
        done = self.run_deps("--sources-only", release=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.unpacked(), ["1.1"])

    def test_a_pinned_version_with_other_bytes_stops_every_build(self):
        dsc, tarball = self.repository.files("1.1")
        name, digest = tarball.split("=")
        self.pin("1.1", [dsc, f"{name}={digest[:-1]}{'0' if digest[-1] != '0' else '1'}"])
        for release in (False, True):
            with self.subTest(release=release):
                done = self.run_deps("--sources-only", release=release)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f"the source of {PACKAGE} 1.1 is not the one pinned", done.stderr)
                self.assertEqual(self.unpacked(), [])

    def test_a_line_without_hashes_is_no_pin(self):
        cases = [  # the line's version, the version taken
            ("1.1", "1.1"),
            ("-", "1.3"),
        ]
        for version, taken in cases:
            with self.subTest(version=version):
                self.setUp()
                self.pin(version, files=[])
                done = self.run_deps("--sources-only", release=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f"the release build needs {PACKAGE} pinned with the SHA-256 of its files", done.stderr)
                self.assertEqual(self.unpacked(), [])

                done = self.run_deps("--sources-only")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.unpacked(), [taken])
                self.assertIn(f"Windows libraries: {PACKAGE}: NOT pinned", done.stderr)

    def test_update_moves_the_list_to_the_newest_version_served(self):
        self.pin("1.0")
        done = self.run_deps("--update-pins")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"{PACKAGE} 1.0 -> 1.3", done.stdout)
        with open(self.pins) as f:
            self.assertEqual(f.read(), "# The probe's pin.\n" + " ".join([PACKAGE, "1.3", *self.repository.files("1.3")])
                             + "\n")
        done = self.run_deps("--update-pins")
        self.assertIn(f"{PACKAGE} 1.3 (unchanged)", done.stdout)
        shutil.rmtree(os.path.join(self.deps, "src"))
        done = self.run_deps("--sources-only", release=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.unpacked(), ["1.3"])
        self.assertIn("every library from its pinned source version", done.stderr)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: not root")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
