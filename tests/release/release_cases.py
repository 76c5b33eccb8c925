#!/usr/bin/env python3
"""The release cases: scripts/release on the updater of this Windows build (made from the
sample payload), signed with certificates of a throwaway CA made here with openssl. One row per
property of a release, or per refused signing.

  release_cases.py --build BUILD --make   the CA and certificates, one signed and one unsigned
                                          release (the fixture every row reads), the figures
  release_cases.py --list | --list-wine   the row names (--list-wine: rows that need Wine)
  release_cases.py --build BUILD CASE     one row

Everything goes to BUILD/release-test/: pki/ (certificates), bin/ (an osslsigncode wrapper
that records its command lines), signed/ and unsigned/ (the two releases with the output of
their runs), cases/<row>/ (the refused signings, the timestamped release)."""
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RELEASE = os.path.join(SOURCE, "scripts", "release")
INSTALL_CASES = os.path.join(SOURCE, "tests", "e2e", "install_cases.py")
VERSION = "2.2.3.2"
SIGNER = "CN=Korvalinth Test Signing, O=Ostrevanhalder Test"
# Spaces, quotes and a dollar: a password that would break if it passed through a shell line.
PASSWORD = 'test pass "$HOME" it\'s;'
EXE = "KorvalinthUpdate.exe"

CA_CONFIG = """[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
organizationName = optional
[ca_cert]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[code_signing]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tls_server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[timestamping]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""
# The test timestamp server's settings (openssl ts -reply).
TSA_CONFIG = """[tsa]
default_tsa = test_tsa
[test_tsa]
serial = tsa-serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""
# Seconds after which every test certificate has expired (they are valid for 30 days).
AFTER_EXPIRY = 60 * 86400

# Signing certificates (all issued by the intermediate CA, all with one key): extensions of
# CA_CONFIG and validity ("days" from today, or fixed openssl dates).
CERTIFICATES = {
    "signer": ("code_signing", ["-days", "30"]),
    "expired": ("code_signing", ["-startdate", "20200101000000Z", "-enddate", "20210101000000Z"]),
    "future": ("code_signing", ["-startdate", "20990101000000Z", "-enddate", "21000101000000Z"]),
    "tls": ("tls_server", ["-days", "30"]),
}

# Refused signings: certificate file (relative to release-test/), password
# (None: KORV_SIGN_PASSWORD unset), more arguments, what the one error line says, and whether
# an earlier release sits at the output path (it must stay as it was; without one, the output
# folder must not even be made).
Refused = namedtuple("Refused", "cert password args message earlier")
REFUSED = {
    "wrong_password_refused": Refused("pki/signer.pfx", "not the password", [], "wrong password", True),
    "unset_password_refused": Refused("pki/signer.pfx", None, [], "set KORV_SIGN_PASSWORD", False),
    "missing_certificate_refused": Refused("pki/missing.pfx", PASSWORD, [],
                                           "cannot read certificate file", False),
    "certificate_not_pkcs12_refused": Refused("pki/root.pem", PASSWORD, [], "not a PKCS#12", False),
    "expired_certificate_refused": Refused("pki/expired.pfx", PASSWORD, [], "expired on", False),
    "not_yet_valid_certificate_refused": Refused("pki/future.pfx", PASSWORD, [], "not valid before", False),
    "tls_certificate_refused": Refused("pki/tls.pfx", PASSWORD, [], "not for code signing", False),
    # Failures inside osslsigncode, after the output folder and the staging folder were made.
    "unreachable_timestamp_server_refused": Refused("pki/signer.pfx", PASSWORD,
                                                    ["--timestamp", "closed-port"], "no timestamp from", False),
    "unreachable_timestamp_server_keeps_earlier_release": Refused(
        "pki/signer.pfx", PASSWORD, ["--timestamp", "closed-port"], "no timestamp from", True),
}


class Fail(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Fail(what)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


class Release:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.dir = os.path.join(self.build, "release-test")
        self.pki = os.path.join(self.dir, "pki")
        self.sample = os.path.join(self.build, "payload", "sample")
        self.archive = os.path.join(self.build, "payload", "payload.checked.zip")
        self.real_osslsigncode = shutil.which("osslsigncode")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    # --- the fixture ----------------------------------------------------------------------
    def openssl(self, *args):
        result = run(["openssl"] + list(args), cwd=self.pki)
        check(result.returncode == 0, "openssl %s: %s" % (args[0], result.stderr.strip()))

    def make_pki(self):
        os.makedirs(self.pki)
        with open(os.path.join(self.pki, "ca.cnf"), "w") as f:
            f.write(CA_CONFIG)
        open(os.path.join(self.pki, "index.txt"), "w").close()
        with open(os.path.join(self.pki, "serial"), "w") as f:
            f.write("01\n")
        env_password = ["-passout", "env:KORV_TEST_PASSWORD"]
        for root in ("root", "other-root"):
            self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root + ".key",
                         "-out", root + ".pem", "-days", "30", "-subj", "/CN=Korvalinth Test %s" % root,
                         "-addext", "basicConstraints=critical,CA:true",
                         "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "intermediate.key",
                     "-out", "intermediate.csr", "-subj", "/CN=Korvalinth Test Intermediate")
        self.openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "root.pem", "-keyfile", "root.key",
                     "-in", "intermediate.csr", "-out", "intermediate.pem", "-extensions", "ca_cert",
                     "-days", "30", "-notext")
        self.openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key",
                     "-out", "signer.csr", "-subj", "/CN=Korvalinth Test Signing/O=Ostrevanhalder Test")
        self.openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key",
                     "-out", "tsa.csr", "-subj", "/CN=Korvalinth Test Timestamps")
        self.openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "root.pem", "-keyfile", "root.key",
                     "-in", "tsa.csr", "-out", "tsa.pem", "-extensions", "timestamping",
                     "-days", "30", "-notext")
        with open(os.path.join(self.pki, "tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG)
        with open(os.path.join(self.pki, "tsa-serial"), "w") as f:
            f.write("01\n")
        for name, (extensions, validity) in CERTIFICATES.items():
            self.openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "intermediate.pem",
                         "-keyfile", "intermediate.key", "-in", "signer.csr", "-out", name + ".pem",
                         "-extensions", extensions, "-notext", *validity)
            # As a vendor's .pfx: key, certificate and the intermediate, not the root.
            result = run(["openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", name + ".pem",
                          "-certfile", "intermediate.pem", "-out", name + ".pfx"] + env_password,
                         cwd=self.pki, env=dict(os.environ, KORV_TEST_PASSWORD=PASSWORD))
            check(result.returncode == 0, "openssl pkcs12: " + result.stderr.strip())

    def make_wrapper(self):
        """bin/osslsigncode: records each command line, and whether the password was in its
        environment, to bin/calls.log, then runs the real one."""
        os.makedirs(self.path("bin"))
        wrapper = self.path("bin", "osslsigncode")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nlog="$(dirname "$0")/calls.log"\nprintf "%%s\\n" "$*" >>"$log"\n'
                    '[ -z "${KORV_SIGN_PASSWORD+set}" ] || echo "password in environment" >>"$log"\n'
                    'exec "%s" "$@"\n' % self.real_osslsigncode)
        os.chmod(wrapper, 0o755)

    def release(self, output, cert=None, password=None, more=()):
        """Runs scripts/release on the sample payload and this build's updater."""
        command = [RELEASE, self.sample, output, "--prebuilt", self.build] + list(more)
        if cert:
            command += ["--sign", cert]
        # The release's own python3 calls find this interpreter first: a version manager's
        # shim in front of it costs 0.3 s of CPU a start.
        path = [self.path("bin"), os.path.dirname(sys.executable), os.environ["PATH"]]
        env = dict(os.environ, PATH=os.pathsep.join(path))
        env.pop("KORV_SIGN_PASSWORD", None)
        if password is not None:
            env["KORV_SIGN_PASSWORD"] = password
        return run(command, env=env, cwd=self.dir)

    def make(self):
        check(self.real_osslsigncode, "osslsigncode is not installed (scripts/setup-deps)")
        shutil.rmtree(self.dir, ignore_errors=True)
        self.make_pki()
        self.make_wrapper()
        for kind, cert in (("signed", self.path("pki", "signer.pfx")), ("unsigned", None)):
            result = self.release(self.path(kind, EXE), cert, PASSWORD if cert else None)
            with open(self.path(kind + ".log"), "w") as f:
                f.write(result.stdout + result.stderr)
            print(result.stdout + result.stderr)
            check(result.returncode == 0, "the %s release failed" % kind)
        signed, unsigned = (os.path.getsize(self.path(k, EXE)) for k in ("signed", "unsigned"))
        print("signed release: %d bytes, unsigned %d: the signature adds %d bytes"
              % (signed, unsigned, signed - unsigned))

    # --- the rows -------------------------------------------------------------------------
    def verify(self, exe, root, at=None):
        """osslsigncode verify against a root (also for timestamps), now or at a unix time."""
        command = [self.real_osslsigncode, "verify", "-CAfile", self.path("pki", root),
                   "-TSA-CAfile", self.path("pki", root), "-in", exe]
        if at is not None:
            command += ["-time", str(int(at))]
        return run(command)

    def signature_verifies_with_test_root(self):
        # The CA file holds the root only: the chain verifies because the signature carries
        # the intermediate certificate.
        result = self.verify(self.path("signed", EXE), "root.pem")
        print(result.stdout)
        check(result.returncode == 0 and "Signature verification: ok" in result.stdout,
              "osslsigncode verify failed: " + result.stderr.strip())
        for wanted in ("Message digest algorithm  : SHA256", "Text description: Korvalinth Update",
                       "URL description: https://", "Subject: /CN=Korvalinth Test Intermediate",
                       "Subject: /CN=Korvalinth Test Signing/O=Ostrevanhalder Test"):
            check(wanted in result.stdout, "verify output lacks %r" % wanted)

    def signature_refused_with_other_root(self):
        result = self.verify(self.path("signed", EXE), "other-root.pem")
        check(result.returncode != 0, "the signature verified against an unrelated root")

    def changed_archive_byte_breaks_signature(self):
        with open(self.path("signed", EXE), "rb") as f:
            image = bytearray(f.read())
        with open(self.archive, "rb") as f:
            archive = f.read()
        at = image.find(archive)
        check(at >= 0, "the signed executable does not carry the archive")
        image[at + len(archive) // 2] ^= 0x01
        changed = self.path("changed.exe")
        with open(changed, "wb") as f:
            f.write(image)
        result = self.verify(changed, "root.pem")
        print(result.stdout)
        check(result.returncode != 0 and "Signature verification: ok" not in result.stdout,
              "a changed archive byte still verified")
        check("MISMATCHED" in result.stdout or "mismatch" in (result.stdout + result.stderr).lower(),
              "the digest mismatch is not reported")

    def untimestamped_signature_fails_after_expiry(self):
        result = self.verify(self.path("signed", EXE), "root.pem", time.time() + AFTER_EXPIRY)
        print(result.stdout + result.stderr)
        check(result.returncode != 0, "the signature still verified after the certificate expired")
        check("expired" in result.stdout + result.stderr, "the failure does not name the expiry")

    def timestamped_signature_outlives_certificate(self):
        folder = self.path("cases", "timestamped")
        shutil.rmtree(folder, ignore_errors=True)
        with TimestampServer(self.pki) as url:
            result = self.release(os.path.join(folder, EXE), self.path("pki", "signer.pfx"),
                                  PASSWORD, ["--timestamp", url])
        print(result.stdout + result.stderr)
        check(result.returncode == 0, "the timestamped release failed")
        with open(os.path.join(folder, "release.txt")) as f:
            signed_line = f.read().splitlines()[2]
        check(signed_line.endswith(", timestamp from " + url), "signed line: " + signed_line)
        for at in (None, time.time() + AFTER_EXPIRY):
            result = self.verify(os.path.join(folder, EXE), "root.pem", at)
            print(result.stdout)
            check(result.returncode == 0 and "Timestamp Server Signature verification: ok" in result.stdout,
                  "the timestamped signature did not verify (time %s): %s" % (at, result.stderr.strip()))

    def unsigned_release_says_so(self):
        with open(self.path("unsigned.log")) as f:
            output = f.read()
        check("is NOT signed" in output, "the unsigned release does not say so")
        with open(self.path("unsigned", EXE), "rb") as a, \
                open(os.path.join(self.build, "app", EXE), "rb") as b:
            check(a.read() == b.read(), "the unsigned release is not the built updater")
        check(self.verify(self.path("unsigned", EXE), "root.pem").returncode != 0,
              "the unsigned release verified")

    def release_files_match(self, kind):
        folder = self.path(kind)
        check(sorted(os.listdir(folder)) == sorted([EXE, EXE + ".sha256", "release.txt"]),
              "%s holds %s" % (folder, sorted(os.listdir(folder))))
        result = run(["sha256sum", "-c", EXE + ".sha256"], cwd=folder)
        check(result.returncode == 0 and result.stdout.strip() == EXE + ": OK",
              "sha256sum -c: " + result.stdout + result.stderr)
        with open(os.path.join(folder, EXE), "rb") as f:
            image = f.read()
        with open(self.archive, "rb") as f:
            archive = f.read()
        check(archive in image, "the executable does not carry the build's archive")
        with open(os.path.join(folder, "release.txt")) as f:
            text = f.read()
        print(text)
        lines = text.splitlines()
        check(lines[0] == "Korvalinth Update " + VERSION, "version line: " + lines[0])
        digest = run(["sha256sum", os.path.join(folder, EXE)]).stdout.split()[0]
        check(lines[1] == "executable: %s, %d bytes, SHA-256 %s" % (EXE, len(image), digest),
              "executable line: " + lines[1])
        if kind == "signed":
            check(lines[2].startswith("signed: yes, by " + SIGNER + " (issued by CN=Korvalinth Test "
                                      "Intermediate, valid until "), "signed line: " + lines[2])
            check(lines[2].endswith(", no timestamp"), "signed line: " + lines[2])
        else:
            check(lines[2] == "signed: no", "signed line: " + lines[2])
        table = lines[lines.index("%12s  %-8s  %s" % ("size", "CRC-32", "name")) + 1:]
        with zipfile.ZipFile(self.archive) as z:
            wanted = [(i.file_size, i.CRC, i.filename) for i in z.infolist()]
        got = [(int(size), int(crc, 16), name) for size, crc, name in (r.split(None, 2) for r in table)]
        check(got == wanted, "archive table %r, archive holds %r" % (got, wanted))

    def signed_release_files_match(self):
        self.release_files_match("signed")

    def unsigned_release_files_match(self):
        self.release_files_match("unsigned")

    def password_stays_off_command_lines(self):
        with open(self.path("bin", "calls.log")) as f:
            calls = f.read()
        print(calls)
        check("-readpass" in calls, "osslsigncode was not run with -readpass")
        check(PASSWORD not in calls, "the password stood on osslsigncode's command line")
        check("password in environment" not in calls, "osslsigncode inherited the password")
        for log in ("signed.log", "unsigned.log"):
            with open(self.path(log)) as f:
                check(PASSWORD not in f.read(), "the password was printed")

    def signed_updater_installs(self):
        # The whole update under Wine with the signed updater, as one install case.
        result = subprocess.run([sys.executable, INSTALL_CASES, "--build", self.build, "--updater",
                                 self.path("signed", EXE), "install_drivers_present_installer_not_run"])
        check(result.returncode == 0, "the signed updater's install case failed")

    def refused(self, name):
        row = REFUSED[name]
        folder = self.path("cases", name)
        shutil.rmtree(folder, ignore_errors=True)
        output = os.path.join(folder, "dist", EXE)
        before = None
        if row.earlier:
            shutil.copytree(self.path("unsigned"), os.path.dirname(output))
            before = snapshot(os.path.dirname(output))
        more = list(row.args)
        if "closed-port" in more:
            more[more.index("closed-port")] = "http://127.0.0.1:%d/" % closed_port()
        result = self.release(output, self.path(row.cert), row.password, more)
        print(result.stdout + result.stderr)
        errors = [line for line in result.stderr.splitlines() if line.strip()]
        check(result.returncode != 0, "the release did not fail")
        check(len(errors) == 1 and row.message in errors[0], "error lines: %r" % errors)
        check(PASSWORD not in result.stdout + result.stderr, "the password was printed")
        if before is None:
            check(not os.path.exists(os.path.dirname(output)), "the output folder was left behind")
        else:
            check(snapshot(os.path.dirname(output)) == before, "the earlier release was changed")


def snapshot(folder):
    """Names and contents of the entries of folder, hidden ones included."""
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = "not a file"
    return files


class TimestampServer:
    """An RFC 3161 timestamp server on a local port for the length of a with block (the
    block gets its URL); it answers with openssl ts -reply, signed by pki/tsa.pem."""

    def __init__(self, pki):
        self.pki = pki

    def __enter__(self):
        pki = self.pki

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory() as scratch:
                    with open(os.path.join(scratch, "query.tsq"), "wb") as f:
                        f.write(query)
                    reply_file = os.path.join(scratch, "reply.tsr")
                    answered = subprocess.run(
                        ["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile",
                         os.path.join(scratch, "query.tsq"), "-inkey", "tsa.key", "-signer", "tsa.pem",
                         "-out", reply_file], cwd=pki, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    if answered.returncode != 0:
                        self.send_error(500, "openssl ts -reply failed")
                        return
                    with open(reply_file, "rb") as f:
                        reply = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return "http://127.0.0.1:%d/" % self.server.server_address[1]

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def closed_port():
    """A local TCP port nothing listens on (it was free a moment ago)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CHECKS = ["signature_verifies_with_test_root", "signature_refused_with_other_root",
          "changed_archive_byte_breaks_signature", "untimestamped_signature_fails_after_expiry",
          "timestamped_signature_outlives_certificate", "unsigned_release_says_so",
          "signed_release_files_match", "unsigned_release_files_match",
          "password_stays_off_command_lines"]
WINE = ["signed_updater_installs"]


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CHECKS + list(REFUSED)))
        return 0
    if argv[1:] == ["--list-wine"]:
        print("\n".join(WINE))
        return 0
    if len(argv) != 4 or argv[1] != "--build":
        sys.exit(__doc__)
    release, case = Release(argv[2]), argv[3]
    try:
        if case == "--make":
            release.make()
        elif case in REFUSED:
            release.refused(case)
        elif case in CHECKS + WINE:
            getattr(release, case)()
        else:
            sys.exit("no release case %s" % case)
    except Fail as e:
        print("FAIL: %s" % e)
        return 1
    print("release case %s: PASS" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
