#!/usr/bin/env python3
"""Runs deploy/ansible/collect.yml for real over SSH against three "hosts" on this machine and
checks what comes back.

Two sshd daemons listen on loopback on free ports with a host key and a client key made here:
host-a (a plain tree) and host-b (a tree with a file owned by another user and readable by no
one, served by an sshd without the capabilities that let root read such a file); host-c points
at a port where nothing listens; host-d reaches host-a's sshd but names a source folder that does
not exist. The playbook must fetch and verify host-a and host-b, count host-b's unreadable file
as a failure, list host-c as unreachable and host-d as failed with collect's reason, and not
collect a host again unless asked. Needs root (sshd, root logins)."""
import argparse
import csv
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

CASE = "FLEET-0001"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLAYBOOK = os.path.join(ROOT, "deploy", "ansible", "collect.yml")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_trees(scratch):
    trees = {"host-a": {"a.txt": b"alpha\n", "docs/b.bin": bytes(range(256)) * 40,
                        "docs/deep/c.txt": b"c" * 5000},
             "host-b": {"x.txt": b"x-ray\n", "y/z.txt": b"zulu " * 300}}
    for host, files in trees.items():
        for name, data in files.items():
            write(os.path.join(scratch, "src", host, name), data)
    secret = os.path.join(scratch, "src", "host-b", "y", "locked.txt")
    write(secret, b"no one may read this\n")
    os.chown(secret, 65534, 65534)
    os.chmod(secret, 0)
    return trees


def start_sshd(scratch, name, port, drop_read_override):
    config = os.path.join(scratch, f"sshd-{name}.conf")
    with open(config, "w") as f:
        f.write(f"""Port {port}
ListenAddress 127.0.0.1
HostKey {scratch}/host_key
AuthorizedKeysFile {scratch}/authorized_keys
PidFile {scratch}/sshd-{name}.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
""")
    command = ["/usr/sbin/sshd", "-D", "-e", "-f", config]
    if drop_read_override:
        # Root without these capabilities obeys file modes like any user.
        command = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"] + command
    log = open(os.path.join(scratch, f"sshd-{name}.log"), "w")
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return process
        if process.poll() is not None:
            break
        time.sleep(0.1)
    raise SystemExit(f"sshd {name} did not start; see {scratch}/sshd-{name}.log")


def inventory(scratch, ports):
    lines = ["[hosts]"]
    for host, port in ports.items():
        source = f"{scratch}/src/{host}" if host != "host-d" else f"{scratch}/missing-folder"
        lines.append(f"{host} ansible_host=127.0.0.1 ansible_port={port} "
                     f"tavrin_source={source} tavrin_host_dir={scratch}/on-{host}")
    lines += ["", "[hosts:vars]", "ansible_user=root",
              f"ansible_ssh_private_key_file={scratch}/client_key",
              "ansible_ssh_common_args='-o StrictHostKeyChecking=no "
              "-o UserKnownHostsFile=/dev/null -o ConnectTimeout=5'",
              "ansible_python_interpreter=/usr/bin/python3"]
    path = os.path.join(scratch, "inventory.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run_playbook(scratch, cli, inventory_path, *extra):
    env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_HOST_KEY_CHECKING="False",
               ANSIBLE_LOCAL_TEMP=f"{scratch}/ansible-local", ANSIBLE_REMOTE_TEMP="/tmp",
               ANSIBLE_RETRY_FILES_ENABLED="False", ANSIBLE_HOME=f"{scratch}/ansible-home")
    command = ["ansible-playbook", "-i", inventory_path, PLAYBOOK, "-e", f"tavrin_case={CASE}",
               "-e", f"tavrin_cli_binary={cli}", "-e", f"tavrin_controller_cli={cli}",
               "-e", f"tavrin_controller_workdir={scratch}/controller",
               "-e", '{"tavrin_collect_options": ["--archive", "tar"]}', *extra]
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    print(done.stdout[-6000:])
    print(done.stderr[-3000:], file=sys.stderr)
    with open(f"{scratch}/controller/{CASE}-summary.json") as f:
        rows = {row["host"]: row for row in json.load(f)}
    return done, rows


def check(condition, message):
    if not condition:
        raise SystemExit("fleet test: " + message)


def report_rows(folder):
    reports = [n for n in os.listdir(folder) if n.endswith("_Report.csv")]
    check(len(reports) == 1, f"{folder} holds reports {reports}")
    with open(os.path.join(folder, reports[0]), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def check_first_run(scratch, cli, trees, done, rows):
    check(done.returncode != 0, "the playbook ended well although host-c is unreachable")
    check(set(rows) == {"host-a", "host-b", "host-c", "host-d"}, f"the table lists {sorted(rows)}")
    for host in ("host-a", "host-b"):
        want = trees[host]
        row = rows[host]
        check(row["verify"] == "ok" and row["state"] == "collected", f"{host}: {row}")
        check(row["files"] == len(want), f"{host}: files {row['files']}, want {len(want)}")
        check(row["bytes"] == sum(len(d) for d in want.values()), f"{host}: bytes {row['bytes']}")
        folder = f"{scratch}/controller/TavData/Extractions/{CASE}/{host}"
        names = sorted(r["File"] for r in report_rows(folder))
        check(names == sorted(os.path.basename(n) for n in want), f"{host}: report {names}")
        again = subprocess.run([cli, "verify", "--case", CASE, "--item", host, "--workdir",
                                f"{scratch}/controller", "--quiet"], check=False)
        check(again.returncode == 0, f"{host}: verify of the fetched folder gave {again.returncode}")
    check(rows["host-a"]["failures"] == 0, f"host-a: {rows['host-a']}")
    check(rows["host-b"]["failures"] == 1, f"host-b: {rows['host-b']}")
    with open(f"{scratch}/controller/TavData/Extractions/{CASE}/host-b.collect.json") as f:
        failed = json.load(f)["failed_files"]
    check(len(failed) == 1 and failed[0].endswith("locked.txt"), f"host-b failed {failed}")
    check(rows["host-c"]["state"] == "unreachable" and rows["host-c"]["files"] is None,
          f"host-c: {rows['host-c']}")
    check(rows["host-d"]["state"].startswith("failed: Run tavrin-cli collect") and
          "Source Folder" in rows["host-d"]["state"], f"host-d: {rows['host-d']}")
    table = done.stdout
    for host in rows:
        check(host in table, f"{host} is not in the printed table")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True, help="tavrin-cli for the hosts and the controller")
    cli = os.path.abspath(parser.parse_args().cli)
    check(os.geteuid() == 0, "needs root (sshd and root logins)")
    os.makedirs("/run/sshd", exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="tavrin-fleet-")
    os.chmod(scratch, 0o755)
    daemons = []
    try:
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            f"{scratch}/{key}"], check=True)
        shutil.copy(f"{scratch}/client_key.pub", f"{scratch}/authorized_keys")
        trees = make_trees(scratch)
        ports = {"host-a": free_port(), "host-b": free_port(), "host-c": free_port()}
        ports["host-d"] = ports["host-a"]
        daemons.append(start_sshd(scratch, "a", ports["host-a"], False))
        daemons.append(start_sshd(scratch, "b", ports["host-b"], True))
        path = inventory(scratch, ports)

        done, rows = run_playbook(scratch, cli, path)
        check_first_run(scratch, cli, trees, done, rows)

        # Held already: not collected again, and with only good hosts the playbook succeeds.
        done, rows = run_playbook(scratch, cli, path, "-e", "tavrin_hosts=host-a")
        check(done.returncode == 0, f"the second run ended with {done.returncode}")
        check(list(rows) == ["host-a"], f"the second run listed {sorted(rows)}")
        check(rows["host-a"]["state"].startswith("held already") and
              rows["host-a"]["verify"] == "ok", f"second run: {rows['host-a']}")

        done, rows = run_playbook(scratch, cli, path, "-e", "tavrin_hosts=host-a",
                                  "-e", "tavrin_recollect=true")
        check(done.returncode == 0 and rows["host-a"]["state"] == "collected" and
              rows["host-a"]["verify"] == "ok", f"collecting again: {rows['host-a']}")
        print("fleet test: three hosts collected, fetched, verified and listed as expected")
    finally:
        for daemon in daemons:
            daemon.terminate()
            daemon.wait()
        if os.environ.get("TAVRIN_KEEP_SCRATCH"):
            print("kept", scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
