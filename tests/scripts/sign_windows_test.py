#!/usr/bin/env python3
"""The Authenticode signatures of a Windows build made by scripts/build-windows
(scripts/sign-windows with the build's code-signing settings):

- every signed program verifies against the build's code-signing CA and no
  other, and names the build's certificate as its signer;
- one changed byte anywhere in the signed content breaks the signature;
- signing the same file again, or the same unsigned file, gives the same bytes.

  sign_windows_test.py SOURCE_DIR BUILD_DIR FILE...

FILE are the build's signed files. Exit status 0 when every case passes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, BUILD_DIR, *SIGNED = sys.argv[1:]
SIGN = os.path.join(SOURCE_DIR, "scripts", "sign-windows")


def settings():
    values = {}
    with open(os.path.join(BUILD_DIR, "code-signing.env"), encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            values[name] = value
    return values


def verify(path, ca):
    """osslsigncode's verdict and report on the file's signature."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stdout + done.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


def subject(certificate):
    """The certificate's subject as osslsigncode prints it: /O=Quorl/CN=Quorl."""
    text = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-subject", "-nameopt", "compat"],
                          capture_output=True, text=True, check=True, timeout=60).stdout
    return text.strip().removeprefix("subject=")


class Signatures(unittest.TestCase):
    def setUp(self):
        self.settings = settings()
        self.folder = tempfile.mkdtemp(prefix="moonvale-signing-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def copy(self, path):
        target = os.path.join(self.folder, os.path.basename(path))
        shutil.copyfile(path, target)
        return target

    def test_every_program_verifies_against_its_ca_only(self):
        other_ca = os.path.join(self.folder, "other-ca.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        os.path.join(self.folder, "other-ca.key"), "-subj", "/CN=Another CA", "-days", "30",
                        "-out", other_ca], capture_output=True, check=True, timeout=60)
        signer = subject(self.settings["MOONVALE_CODE_SIGNING_CERT"])
        for path in SIGNED:
            with self.subTest(path=path):
                status, report = verify(path, self.settings["MOONVALE_CODE_SIGNING_CA"])
                self.assertEqual(status, 0, report)
                self.assertIn("Message digest algorithm  : SHA256", report)
                self.assertIn(f"Subject: {signer}", report)
                status, report = verify(path, other_ca)
                self.assertNotEqual(status, 0, report)

    def test_a_changed_byte_breaks_the_signature(self):
        original = read(SIGNED[0])
        # In the DOS stub's text, in the middle and just before the
        # signature, which the last few KiB of the file hold.
        for offset in (0x4E, len(original) // 3, len(original) - 4096):
            with self.subTest(offset=offset):
                changed = bytearray(original)
                changed[offset] ^= 0x01
                path = os.path.join(self.folder, "changed.exe")
                with open(path, "wb") as f:
                    f.write(changed)
                status, report = verify(path, self.settings["MOONVALE_CODE_SIGNING_CA"])
                self.assertNotEqual(status, 0, report)

    def test_signing_again_gives_the_same_bytes(self):
        for path in SIGNED:
            with self.subTest(path=path):
                again = self.copy(path)
                subprocess.run([SIGN, BUILD_DIR, again], check=True, timeout=120)
                self.assertEqual(read(again), read(path))

                unsigned = os.path.join(self.folder, "unsigned.exe")
                subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", unsigned],
                               capture_output=True, check=True, timeout=60)
                self.assertNotEqual(read(unsigned), read(path))
                subprocess.run([SIGN, BUILD_DIR, unsigned], check=True, timeout=120)
                self.assertEqual(read(unsigned), read(path))
                os.remove(unsigned)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
