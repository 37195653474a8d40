#!/usr/bin/env python3
"""Runs a Windows test of the HTTPS client under wine against local servers.

Wine cannot start the host's programs, so this rig does what the test needs
around it: a throwaway certificate authority for `localhost` (wine matches no
IP address in a certificate) that is added to the wine prefix's user Root store
for the run and removed after it, a second certificate that is never trusted,
and update_test_server.py on 127.0.0.1 with each of them. The test learns the
addresses from its environment:
  TAWNLIT_TEST_HTTPS            https://localhost:<port> (trusted)
  TAWNLIT_TEST_HTTPS_UNTRUSTED  https://localhost:<port> (certificate not trusted)
  TAWNLIT_TEST_HTTPS_IP         https://127.0.0.1:<port> (trusted, wrong name)
  TAWNLIT_TEST_HTTPS_CLOSED     https://localhost:<port> where nothing listens
  TAWNLIT_TEST_HTTPS_ROOT       the served folder, as a Windows path
  TAWNLIT_TEST_SIGNING_KEY      Base64 of a signing tool's public-key file; the
                                served setup.exe and foreign.exe carry .minisig
                                files by its secret key and by another key
Usage: wine_https_rig.py WINE CA_TOOL SERVER TEST_EXE [test arguments]
"""
import base64
import os
import shutil
import socket
import subprocess
import sys
import tempfile


def make_certificate(folder, name):
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=localhost " + name, "-addext", "subjectAltName=DNS:localhost",
         "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def sign(folder, root, name):
    public, secret = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return public, secret


def make_signed_installers(folder, root):
    release_public, release_secret = sign(folder, root, "release")
    _, other_secret = sign(folder, root, "other")
    contents = b"MZ" + bytes(range(256)) * 1200
    for installer, secret in (("setup.exe", release_secret), ("foreign.exe", other_secret)):
        path = os.path.join(root, installer)
        with open(path, "wb") as out:
            out.write(contents)
        subprocess.run(["minisign", "-S", "-s", secret, "-x", path + ".minisig", "-m", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(release_public, "rb") as key:
        return base64.b64encode(key.read()).decode()


def start_server(script, root, cert, key):
    server = subprocess.Popen([sys.executable, script, "--root", root, "--cert", cert, "--key", key],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    return server, port


def windows_path(wine, path):
    winepath = os.path.join(os.path.dirname(wine), "winepath")
    if not os.path.exists(winepath):
        winepath = "winepath"
    return subprocess.run([winepath, "-w", path], check=True, capture_output=True, text=True).stdout.strip()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    wine, ca_tool, server_script, test = sys.argv[1:5]
    folder = tempfile.mkdtemp(prefix="tawnlit-wine-https-")
    servers = []
    trusted = None
    try:
        root = os.path.join(folder, "www")
        os.mkdir(root)
        trusted = make_certificate(folder, "trusted")
        untrusted = make_certificate(folder, "untrusted")
        signing_key = make_signed_installers(folder, root)
        subprocess.run([wine, ca_tool, "add", windows_path(wine, trusted[0])], check=True)
        server, port = start_server(server_script, root, *trusted)
        servers.append(server)
        other, other_port = start_server(server_script, root, *untrusted)
        servers.append(other)
        env = dict(os.environ)
        env.update({
            "TAWNLIT_TEST_HTTPS": f"https://localhost:{port}",
            "TAWNLIT_TEST_HTTPS_UNTRUSTED": f"https://localhost:{other_port}",
            "TAWNLIT_TEST_HTTPS_IP": f"https://127.0.0.1:{port}",
            "TAWNLIT_TEST_HTTPS_CLOSED": f"https://localhost:{closed_port()}",
            "TAWNLIT_TEST_HTTPS_ROOT": windows_path(wine, root),
            "TAWNLIT_TEST_SIGNING_KEY": signing_key,
        })
        return subprocess.run([wine, test] + sys.argv[5:], env=env).returncode
    finally:
        if trusted is not None:
            subprocess.run([wine, ca_tool, "remove", windows_path(wine, trusted[0])])
        for server in servers:
            server.stdin.close()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
