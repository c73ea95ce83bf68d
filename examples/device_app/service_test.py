#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives the example device application as a service, with real clients
over loopback: many plain clients at once (one of them silent), clients that
vanish without reading their replies, curl over HTTP, an overlong request,
SIGUSR1 (which interrupts the service's select), and the shutdown on SIGTERM
and SIGINT and after --seconds. Every wait is bounded.

    service_test.py --app build/debug/examples/device_app [--emulator qemu-arm -L /usr/...]
"""
import argparse
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Generous: under qemu-arm on a loaded machine everything is slower.
WAIT_SECONDS = 60
WORKERS = 3
CONFIG = f"""device_name=test-gateway
scratch_dir=$scratch/
workers={WORKERS}
heartbeat_ms=20
watchdog_ms=5000
arena_bytes=256
status_port=0
"""
STATUS = re.compile(
    r"test-gateway: up \d+ s, (\d+) heartbeats, (\d+) jobs, (\d+) arena recycles, \d+ watchdog bites, "
    rf"{WORKERS} workers, (\d+) requests")
LISTENING = re.compile(r"status: listening on 127\.0\.0\.1:(\d+)")
# More than the service serves at once (256): the rest wait in its listen
# queue until connections end.
CLIENTS = 300
VANISHING_CLIENTS = 20


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class App:
    """The program copied beside its own config.ini, running, its output
    collected line by line."""

    def __init__(self, app, emulator, workdir, args=()):
        exe = os.path.join(workdir, "device_app")
        shutil.copy2(app, exe)
        with open(os.path.join(workdir, "config.ini"), "w") as config:
            config.write(CONFIG)
        self.lines = []
        self.changed = threading.Condition()
        self.proc = subprocess.Popen(emulator + [exe] + list(args), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, pattern, start=0):
        """The first match of pattern in the lines from start on."""
        deadline = time.monotonic() + WAIT_SECONDS
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    match = pattern.search(line)
                    if match:
                        return match
                left = deadline - time.monotonic()
                ended = self.proc.poll() is not None and not self.reader.is_alive()
                check(left > 0 and not ended,
                      f"no line matching {pattern.pattern!r}; output so far:\n" + self.output())
                self.changed.wait(min(left, 1.0))

    def output(self):
        return "\n".join(self.lines)

    def port(self):
        return int(self.wait_for(LISTENING).group(1))

    def exit_code(self):
        try:
            code = self.proc.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("still running long after it was asked to stop:\n" + self.output())
        self.reader.join(WAIT_SECONDS)
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
    sock.settimeout(WAIT_SECONDS)
    return sock


def read_lines(sock, count):
    data = b""
    while data.count(b"\n") < count:
        chunk = sock.recv(4096)
        check(chunk, f"connection closed after {data!r}")
        data += chunk
    return data.decode().splitlines()


def ask_status(port):
    with connect(port) as sock:
        sock.sendall(b"status\n")
        line = read_lines(sock, 1)[0]
    match = STATUS.fullmatch(line)
    check(match, f"not a status line: {line!r}")
    return [int(n) for n in match.groups()]


def plain_client(port, errors, all_connected):
    """Two requests on one connection, the first sent in two pieces, once
    every client is connected (or queued)."""
    try:
        with connect(port) as sock:
            all_connected.wait(WAIT_SECONDS)
            sock.sendall(b"sta")
            time.sleep(0.01)
            sock.sendall(b"tus\nstatus\n")
            lines = read_lines(sock, 2)
        for line in lines:
            check(STATUS.fullmatch(line), f"not a status line: {line!r}")
    except (OSError, Failure, threading.BrokenBarrierError) as error:
        errors.append(repr(error))


def many_clients_at_once(port):
    silent = connect(port)  # says nothing and stays connected throughout
    errors = []
    all_connected = threading.Barrier(CLIENTS)
    threads = [threading.Thread(target=plain_client, args=(port, errors, all_connected)) for _ in range(CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(WAIT_SECONDS)
    check(not any(thread.is_alive() for thread in threads), "a client got no answer")
    check(not errors, f"{len(errors)} of {CLIENTS} clients failed: {errors[:3]}")
    silent.close()


def vanishing_clients(port):
    """Requests whose replies go to a peer that has already closed: the
    service must take EPIPE or a reset, not die of SIGPIPE."""
    for _ in range(VANISHING_CLIENTS):
        sock = connect(port)
        sock.sendall(b"status\n" * 200)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    ask_status(port)


def overlong_request(port):
    with connect(port) as sock:
        sock.sendall(b"x" * 600)
        check(read_lines(sock, 1) == ["request too long"], "overlong request not refused")
        check(sock.recv(16) == b"", "connection left open after an overlong request")


def curl(port, path, *options):
    curl_exe = shutil.which("curl")
    check(curl_exe, "curl is not installed (Debian package curl)")
    result = subprocess.run([curl_exe, "-sS", "--max-time", str(WAIT_SECONDS), *options,
                             f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True,
                            timeout=WAIT_SECONDS + 10)
    check(result.returncode == 0, f"curl {path} failed: {result.stderr}")
    return result.stdout


def http_clients(port):
    body = curl(port, "/status")
    check(STATUS.fullmatch(body.rstrip("\n")), f"curl got {body!r}")
    check(curl(port, "/elsewhere", "-o", "/dev/null", "-w", "%{http_code}") == "404", "no 404 for an unknown path")


def status_on_sigusr1(app, port):
    start = len(app.lines)
    for _ in range(5):
        app.proc.send_signal(signal.SIGUSR1)
        time.sleep(0.02)
    app.wait_for(re.compile(r"^status: " + STATUS.pattern + "$"), start)
    ask_status(port)


def arenas_recycle(port):
    deadline = time.monotonic() + WAIT_SECONDS
    while ask_status(port)[2] == 0:
        check(time.monotonic() < deadline, "no arena was recycled")
        time.sleep(0.05)


def clean_shutdown(app, port, how):
    code = app.exit_code()
    check(code == 0, f"exit code {code} after {how}:\n" + app.output())
    shutdown = app.wait_for(re.compile(r"^shutdown: .*timers destroyed, timer service (\w+), (\d+) workers running$"))
    check(shutdown.groups() == ("stopped", "0"), f"unclean shutdown after {how}: {shutdown.group(0)}")
    check("device_app: shut down cleanly" in app.lines, f"no clean shutdown after {how}")
    try:
        connect(port).close()
        raise Failure(f"the status port still accepts after {how}")
    except ConnectionRefusedError:
        pass


def serve_then_terminate(options, workdir):
    app = App(options.app, options.emulator, workdir)
    try:
        port = app.port()
        many_clients_at_once(port)
        vanishing_clients(port)
        overlong_request(port)
        http_clients(port)
        status_on_sigusr1(app, port)
        arenas_recycle(port)
        requests_before = ask_status(port)[3]
        app.proc.send_signal(signal.SIGTERM)
        clean_shutdown(app, port, "SIGTERM")
        answered = int(app.wait_for(re.compile(r"^shutdown: (\d+) requests answered")).group(1))
        check(answered >= requests_before, f"only {answered} requests counted, the status said {requests_before}")
    finally:
        app.kill()


def interrupt_at_once(options, workdir):
    app = App(options.app, options.emulator, workdir)
    try:
        port = app.port()
        app.proc.send_signal(signal.SIGINT)
        clean_shutdown(app, port, "SIGINT")
    finally:
        app.kill()


def run_for_seconds(options, workdir):
    app = App(options.app, options.emulator, workdir, ["--seconds", "1"])
    try:
        port = app.port()
        ask_status(port)
        clean_shutdown(app, port, "--seconds 1")
    finally:
        app.kill()


def refuse_bad_options(options, workdir):
    for args in (["--seconds"], ["--seconds", "0"], ["--seconds", "x"], ["--forever"]):
        app = App(options.app, options.emulator, workdir, args)
        check(app.exit_code() == 2, f"{args} accepted")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--emulator", nargs=argparse.REMAINDER, default=[])
    options = parser.parse_args()
    scenarios = [serve_then_terminate, interrupt_at_once, run_for_seconds, refuse_bad_options]
    failed = 0
    for scenario in scenarios:
        with tempfile.TemporaryDirectory(prefix="basesvc-app-") as workdir:
            started = time.monotonic()
            try:
                scenario(options, workdir)
                print(f"ok   {scenario.__name__} ({time.monotonic() - started:.1f} s)")
            except (Failure, OSError, subprocess.SubprocessError) as failure:
                failed += 1
                print(f"FAIL {scenario.__name__}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
