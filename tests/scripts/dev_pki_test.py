#!/usr/bin/env python3
"""The development code-signing certificate of scripts/dev-pki
(--code-signing), which every Windows build folder keeps:

- a folder without one gets a CA and a certificate that it issued, made
  once: running again changes no byte;
- a certificate or a CA with less than 30 days left is made again (both,
  as a pair that verifies), one with more is kept.

  dev_pki_test.py SOURCE_DIR

Exit status 0 when every case passes."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = sys.argv[1]
DEV_PKI = os.path.join(SOURCE_DIR, "scripts", "dev-pki")
FILES = ("code-signing-ca.pem", "code-signing.pem", "code-signing.key")
THIRTY_DAYS = 30 * 24 * 3600


def openssl(*arguments, cwd):
    return subprocess.run(["openssl", *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


def contents(folder):
    result = {}
    for name in FILES:
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = hashlib.sha256(f.read()).hexdigest()
    return result


def lasts(folder, name, seconds):
    return openssl("x509", "-in", name, "-noout", "-checkend", str(seconds), cwd=folder).returncode == 0


def plant(folder, ca_days, certificate_days):
    """A code-signing CA and a certificate it issued, with the given days of
    validity, in place of dev-pki's."""
    ext = os.path.join(folder, "planted.ext")
    with open(ext, "w") as f:
        f.write("[ca]\nbasicConstraints = critical, CA:TRUE, pathlen:0\nkeyUsage = critical, keyCertSign\n"
                "[leaf]\nbasicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = codeSigning\n")
    steps = [
        ("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "ca.key"),
        ("req", "-new", "-x509", "-key", "ca.key", "-subj", "/CN=Planted CA", "-days", str(ca_days),
         "-extensions", "ca", "-config", ext, "-out", "code-signing-ca.pem"),
        ("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "code-signing.key"),
        ("req", "-new", "-key", "code-signing.key", "-subj", "/CN=Planted", "-out", "leaf.csr"),
        ("x509", "-req", "-in", "leaf.csr", "-CA", "code-signing-ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-days", str(certificate_days), "-extfile", ext, "-extensions", "leaf", "-out", "code-signing.pem"),
    ]
    for step in steps:
        done = openssl(*step, cwd=folder)
        assert done.returncode == 0, done.stderr
    for name in ("ca.key", "leaf.csr", "planted.ext", "code-signing-ca.srl"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))


class CodeSigningCertificate(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="moonvale-dev-pki-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def make(self):
        subprocess.run([DEV_PKI, "--code-signing", self.folder], check=True, timeout=120)

    def assert_usable_pair(self):
        for name in ("code-signing-ca.pem", "code-signing.pem"):
            self.assertTrue(lasts(self.folder, name, THIRTY_DAYS), f"{name} ends within 30 days")
        verified = openssl("verify", "-CAfile", "code-signing-ca.pem", "code-signing.pem",
                           cwd=self.folder)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        certificate_key = openssl("x509", "-in", "code-signing.pem", "-noout", "-pubkey", cwd=self.folder).stdout
        private_key = openssl("pkey", "-in", "code-signing.key", "-pubout", cwd=self.folder).stdout
        self.assertEqual(certificate_key, private_key)

    def test_made_once(self):
        self.make()
        self.assert_usable_pair()
        first = contents(self.folder)
        self.make()
        self.assertEqual(contents(self.folder), first)

    def test_made_again_only_near_its_end(self):
        cases = [  # CA days, certificate days, made again
            (3650, 10, True),
            (10, 3650, True),
            (3650, 29, True),
            (3650, 60, False),
        ]
        for ca_days, certificate_days, made_again in cases:
            with self.subTest(ca_days=ca_days, certificate_days=certificate_days):
                for name in FILES:
                    if os.path.exists(os.path.join(self.folder, name)):
                        os.remove(os.path.join(self.folder, name))
                plant(self.folder, ca_days, certificate_days)
                planted = contents(self.folder)
                self.make()
                after = contents(self.folder)
                if made_again:
                    for name in FILES:
                        self.assertNotEqual(after[name], planted[name], name)
                    self.assert_usable_pair()
                else:
                    self.assertEqual(after, planted)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
