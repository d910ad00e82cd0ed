#!/usr/bin/env python3
"""Two Windows launchers under wine that update at once, on one install
folder, against the development game service (a Linux process), in a network
namespace and on an Xvfb display of this test's own:

1. both sign in from standard input and take the same self-update: both are
   in the middle of the newer launcher's download when the first finishes,
   hands over to the newer build and that build runs from the installed file;
   only then does the second finish its download, which cannot replace a
   program that runs (Windows). The second hands over all the same;
2. the two newer launchers install the game the same way, one after the
   other's game already runs from the installed file: PLAY starts the game in
   both.

Each launcher reaches the service through an HTTP proxy of this test's own
that holds the reply of a download back until the test lets it go, so the
order above is the same every time.

  windows_two_launchers_test.py WINE_RUN LAUNCHER NEXT_LAUNCHER GAME_STUB GAME_SERVICE PKI_DIR BUILD NEXT_BUILD

The arguments are those of windows_journey_test.py without its last two.
Every wait is bounded. Exit status 0 when both launchers got through, 1 when
a step fails, 77 when no network namespace can be made (not root)."""
import json
import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windows_journey_test import (PASSWORD, PLAYER, SERVICE_PORT, STEP_SECONDS, WINDOW_TITLE,  # noqa: E402
                                  Journey, StepFailed, read, run_alone, wait_until)

# More than a sign-in, a manifest and a TLS handshake bring, less than an
# executable: a tunnel that has brought this many bytes is in a download.
DOWNLOAD_BYTES = 64 * 1024
HOLD_SECONDS = 100  # below the launcher's 120-second bound of a call


class HoldingProxy:
    """An HTTP CONNECT proxy on loopback. The n-th tunnel whose replies pass
    DOWNLOAD_BYTES is held there until release(n)."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.held = 0
        self.gates = []
        threading.Thread(target=self.accept, daemon=True).start()

    def gate(self, number):
        with self.lock:
            while len(self.gates) < number:
                self.gates.append(threading.Event())
            return self.gates[number - 1]

    def release(self, number):
        self.gate(number).set()

    def wait_held(self, number, what):
        wait_until(what, lambda: self.held >= number, interval=0.1)

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            threading.Thread(target=self.tunnel, args=(client,), daemon=True).start()

    def tunnel(self, client):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 8192:
            piece = client.recv(4096)
            if not piece:
                client.close()
                return
            head += piece
        target = head.split(b" ")[1].decode() if head.startswith(b"CONNECT ") else ""
        host, _, port = target.rpartition(":")
        if port != SERVICE_PORT:
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            client.close()
            return
        service = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        threading.Thread(target=self.relay, args=(client, service, False), daemon=True).start()
        self.relay(service, client, True)

    def relay(self, source, sink, replies):
        passed = 0
        held = False
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                passed += len(data)
                if replies and not held and passed > DOWNLOAD_BYTES:
                    held = True
                    with self.lock:
                        self.held += 1
                        number = self.held
                    self.gate(number).wait(HOLD_SECONDS)
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class TwoLaunchers(Journey):
    def launcher_environment(self, proxy, report, **more):
        return dict(self.environment, https_proxy=f"http://127.0.0.1:{proxy.port}",
                    MOONVALE_STUB_REPORT="Z:" + report.replace("/", "\\"), **more)

    def start_signed_in(self, environment):
        line = json.dumps({"username": PLAYER, "password": PASSWORD}) + "\n"
        launcher = self.wine(self.launcher, ["--login-stdin"], environment, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL)
        self.processes.append(launcher)
        launcher.stdin.write(line.encode())
        launcher.stdin.close()
        return launcher

    def play_until_reported(self, report, what):
        """Clicks PLAY in one launcher window after the other, a second
        apart, until the game has reported to `report`; a window with a job
        running ignores it."""
        presses = []

        def reported():
            if os.path.exists(report):
                return json.loads(read(report))
            windows = subprocess.run(["xdotool", "search", "--name", WINDOW_TITLE], capture_output=True,
                                     text=True, timeout=30).stdout.split()
            if windows:
                window = windows[len(presses) % len(windows)]
                presses.append(window)
                # The middle of PLAY in the window's 1000 x 600 design space.
                for command in (["windowraise", window], ["mousemove", "--window", window, "240", "416"],
                                ["click", "1"]):
                    subprocess.run(["xdotool", *command], capture_output=True, timeout=30)
            return None
        got = wait_until(what, reported, interval=1.0)
        if got.get("arguments") != ["--multiplayer", "--ticket-stdin"] or got.get("user") != PLAYER:
            raise StepFailed(f"{what}: the game got {got}")

    def run(self):
        self.publish(self.next_build, self.next_launcher)
        self.start_service()
        first_proxy, second_proxy = HoldingProxy(), HoldingProxy()
        first_report = os.path.join(self.folder, "first-game.json")
        second_report = os.path.join(self.folder, "second-game.json")

        print("1. two launchers take the same self-update", flush=True)
        # The first one's game stays running while the second installs it.
        first = self.start_signed_in(self.launcher_environment(first_proxy, first_report,
                                                               MOONVALE_STUB_LINGER_MS="60000"))
        second = self.start_signed_in(self.launcher_environment(second_proxy, second_report))
        first_proxy.wait_held(1, "the first launcher downloading the newer build")
        second_proxy.wait_held(1, "the second launcher downloading the newer build")
        first_proxy.release(1)
        self.ends_well(first, "the first launcher handing over to the newer build")
        first_proxy.wait_held(2, "the first launcher's newer build downloading the game")
        second_proxy.release(1)
        self.ends_well(second, "the second launcher handing over to the newer build, which the first one runs")

        print("2. both newer launchers install the game and PLAY starts it", flush=True)
        second_proxy.wait_held(2, "the second launcher's newer build downloading the game")
        first_proxy.release(2)
        self.play_until_reported(first_report, "the game started by the first launcher")
        second_proxy.release(2)
        self.play_until_reported(second_report, "the game started by the second launcher, which the first one runs")
        print("1 passed, 0 failed", flush=True)


if __name__ == "__main__":
    sys.exit(run_alone(TwoLaunchers, __file__, sys.argv[1:9]))
