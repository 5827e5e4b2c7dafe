#!/usr/bin/env python3
"""A network of real nodes on one machine, each in a network namespace of its own.

Run as root. Builds a private network that nothing outside it can reach (addresses in
10.77.0.0/16, a bridge in a namespace of its own, no address or route in the machine's own
namespace), starts N nodes on it, each with a host file naming a few random others, waits for
the overlay to settle, searches through one node for a file every node shares and reports
what came back; then kills a share of the nodes, lets the rest heal and searches again.
Everything it made is taken down at the end, also after Ctrl+C or SIGTERM.

  scripts/netsim.py --nodes 50
  scripts/netsim.py --nodes 250 --kill 20
  scripts/netsim.py --nodes 250 --dial-at-once          # every node dials in its first tick
  scripts/netsim.py --nodes 50 --delay 20+5 --loss 1    # 20 ms (+-5) per host, 1 % loss

Each node is build/tests/skarvion_test_netnode: the headless node, with its status and its
search readable over standard input and output. Exit status: 0 when the run finished (with
--check: only when every answer sent reached the searcher in every search and every live node
was reached), 1 when a check failed, 77 when this machine cannot run it (not root, no network
namespaces), 2 for other errors.
"""

import argparse
import json
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SKIP = 77
SEARCH_TEXT = "netsim shared"
PORT = 6346
SUBNET = "10.77"
CPU_WINDOW = 1.0

# The kernel limits a few hundred namespaces that talk over one bridge need. The neighbour
# tables are shared by all namespaces, and every node holds an entry for each other node.
def wanted_limits(nodes):
    entries = nodes * (nodes + 8)
    return {
        "net.ipv4.neigh.default.gc_thresh2": max(1024, entries // 2),
        "net.ipv4.neigh.default.gc_thresh3": max(2048, entries),
        "net.core.netdev_max_backlog": 1000 if nodes <= 32 else 16384,
        "fs.inotify.max_user_instances": max(128, nodes + 64),
    }


def log(*parts):
    print("netsim:", *parts, file=sys.stderr, flush=True)


def run(args, check=True, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), result.stderr.strip()))
    return result


def address(i):
    return "%s.%d.%d" % (SUBNET, i // 200, 10 + i % 200)


def mac(i):
    return "02:77:00:00:%02x:%02x" % (i >> 8, i & 0xFF)


class Interrupted(Exception):
    pass


class Node:
    def __init__(self, index, namespace, profile):
        self.index = index
        self.namespace = namespace
        self.profile = profile
        self.process = None
        self.alive = False
        self.buffer = b""
        self.status = {}

    def start(self, binary, log_file):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace, binary, self.profile],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log_file, bufsize=0)
        self.alive = True

    def send(self, line):
        try:
            self.process.stdin.write((line + "\n").encode())
        except (BrokenPipeError, OSError):
            self.alive = False

    def read_line(self, deadline):
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not self.alive:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                self.alive = False
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")

    def ask(self, line, timeout=5.0):
        self.send(line)
        return self.read_line(time.monotonic() + timeout)

    def cpu_seconds(self):
        """The CPU time of all the node's threads, in nanoseconds' resolution."""
        total = 0
        try:
            tasks = os.listdir("/proc/%d/task" % self.process.pid)
        except OSError:
            return 0.0
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (self.process.pid, task)) as f:
                    total += int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                pass
        return total / 1e9


def parse_fields(line):
    fields = {}
    for part in (line or "").split()[1:]:
        if "=" in part:
            key, value = part.split("=", 1)
            try:
                fields[key] = int(value)
            except ValueError:
                fields[key] = value
    return fields


class Network:
    def __init__(self, options):
        self.options = options
        self.tag = "skv%d" % os.getpid()
        self.hub = self.tag + "-hub"
        self.namespaces = []
        self.nodes = []
        self.workdir = None
        self.raised = {}
        self.delay_dirs = []
        self.logs = []

    # --- the private network ------------------------------------------------------------

    def check_limits(self):
        for key, want in wanted_limits(self.options.nodes).items():
            path = "/proc/sys/" + key.replace(".", "/")
            try:
                with open(path) as f:
                    have = int(f.read().split()[0])
            except OSError:
                continue
            if have >= want:
                continue
            # Raised only, never lowered, and put back at the end.
            try:
                with open(path, "w") as f:
                    f.write(str(want))
                self.raised[path] = have
                log("raised %s from %d to %d" % (key, have, want))
            except OSError as error:
                log("warning: %s is %d, %d wanted, and cannot be raised here (%s)"
                    % (key, have, want, error.strerror))

    def restore_limits(self):
        for path, value in self.raised.items():
            try:
                with open(path, "w") as f:
                    f.write(str(value))
            except OSError:
                pass
        self.raised = {}

    def add_namespace(self, name):
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)

    def build(self):
        n = self.options.nodes
        self.workdir = tempfile.mkdtemp(prefix="netsim-")
        self.add_namespace(self.hub)
        hub_batch = ["link add br0 type bridge", "link set br0 up"]
        for i in range(n):
            name = "%s-%d" % (self.tag, i)
            self.add_namespace(name)
            run(["ip", "link", "add", "eth0", "netns", name, "type", "veth",
                 "peer", "name", "p%d" % i, "netns", self.hub])
            # Every other node's address is known from the start: nothing waits on ARP,
            # which under a burst of new connections would drop packets of its own.
            lines = ["link set lo up", "link set eth0 address " + mac(i),
                     "addr add %s/16 dev eth0" % address(i), "link set eth0 up"]
            lines += ["neigh add %s lladdr %s dev eth0 nud permanent" % (address(j), mac(j))
                      for j in range(n) if j != i]
            self.batch(name, lines)
            if self.options.delay:
                hub_batch += ["link add b%d type bridge" % i, "link set b%d up" % i,
                              "link set p%d master b%d up" % (i, i),
                              "tuntap add ta%d mode tap" % i, "link set ta%d master b%d up" % (i, i),
                              "tuntap add tb%d mode tap" % i, "link set tb%d master br0 up" % i]
            else:
                hub_batch.append("link set p%d master br0 up" % i)
        self.batch(self.hub, hub_batch)
        if self.options.delay:
            self.start_delay()
        if self.options.loss:
            self.start_loss()

    def batch(self, namespace, lines):
        path = os.path.join(self.workdir, "batch-%s.txt" % namespace)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        run(["ip", "-n", namespace, "-batch", path])

    def start_delay(self):
        # Per host: its veth and tap A on a bridge of their own, a hub switch on tap A, and a
        # wire filter that delays what passes between that switch and tap B on the network's
        # bridge. Both directions of a host's link are delayed, so a packet between two hosts
        # waits twice.
        for tool in ("vde_switch", "wirefilter"):
            if not shutil.which(tool):
                raise RuntimeError("--delay needs %s (apt-get install vde-switch vde-wirefilter)"
                                   % tool)
        for i in range(self.options.nodes):
            sock = os.path.join(self.workdir, "vde%d" % i)
            self.delay_dirs.append(sock)
            out = os.path.join(self.workdir, "vde%d.log" % i)
            run(["ip", "netns", "exec", self.hub, "sh", "-c",
                 "vde_switch --daemon --hub --tap ta%d --sock %s </dev/null >%s 2>&1"
                 % (i, sock, out)])
        for _ in range(100):
            if all(os.path.exists(os.path.join(d, "ctl")) for d in self.delay_dirs):
                break
            time.sleep(0.05)
        for i, sock in enumerate(self.delay_dirs):
            # The filter ends when its standard input does: the endless sleep keeps it open.
            with open(os.path.join(self.workdir, "wirefilter%d.log" % i), "w") as out:
                subprocess.run(["ip", "netns", "exec", self.hub, "setsid", "-f", "sh", "-c",
                                "sleep infinity | wirefilter -v %s:tap://tb%d -d %s"
                                % (sock, i, self.options.delay)],
                               stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        # Every tap B carries a filter before a node starts.
        for _ in range(200):
            links = run(["ip", "-n", self.hub, "-o", "link", "show"]).stdout
            if all("tb%d:" % i in links and
                   "NO-CARRIER" not in links.split("tb%d:" % i, 1)[1].split("\n", 1)[0]
                   for i in range(self.options.nodes)):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the delay's filters did not start (see wirefilter*.log)")

    def start_loss(self):
        if not shutil.which("nft"):
            raise RuntimeError("--loss needs nft (apt-get install nftables)")
        per_mille = int(round(self.options.loss * 10))
        rules = ("table bridge netsim {\n chain lossy {\n"
                 "  type filter hook forward priority 0; policy accept;\n"
                 "  numgen random mod 1000 < %d drop\n }\n}\n" % per_mille)
        run(["ip", "netns", "exec", self.hub, "nft", "-f", "-"], input=rules)

    # --- the nodes ----------------------------------------------------------------------

    def write_profiles(self, rng):
        n = self.options.nodes
        low, high = self.options.hosts
        target = 0 if not self.options.dial_at_once else self.options.target
        for i in range(n):
            profile = os.path.join(self.workdir, "node%d" % i)
            share = os.path.join(profile, "share")
            os.makedirs(share)
            with open(os.path.join(share, "netsim shared file %d.txt" % i), "w") as f:
                f.write("node %d\n" % i)
            with open(os.path.join(profile, "Skarvion.ini"), "w") as f:
                f.write("[Skarvion]\nport=%d\nkeepupnet=%d\ndatabasepath=%s\nextlist=txt\n"
                        "downloadpath=%s\n" % (PORT, target, share, os.path.join(profile, "dl")))
            others = [j for j in range(n) if j != i]
            hosts = rng.sample(others, min(len(others), rng.randint(low, high)))
            with open(os.path.join(profile, "skarvion.net"), "w") as f:
                f.write("".join("%s:%d\n" % (address(j), PORT) for j in hosts))
            self.nodes.append(Node(i, "%s-%d" % (self.tag, i), profile))

    def start_nodes(self, binary):
        for node in self.nodes:
            out = open(os.path.join(self.workdir, "node%d.log" % node.index), "w")
            self.logs.append(out)
            node.start(binary, out)
        deadline = time.monotonic() + 30
        for node in self.nodes:
            if node.read_line(deadline) != "ready":
                raise RuntimeError("node %d did not start (see its log)" % node.index)

    def live(self):
        return [node for node in self.nodes if node.alive]

    def ask_all(self, line, nodes=None):
        nodes = self.live() if nodes is None else nodes
        for node in nodes:
            node.send(line)
        deadline = time.monotonic() + 10
        answers = {}
        for node in nodes:
            answers[node.index] = node.read_line(deadline)
        return answers

    def poll_status(self):
        for index, line in self.ask_all("status").items():
            self.nodes[index].status = parse_fields(line)

    def wait_listening(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.poll_status()
            if all(node.status.get("listening") == 1 for node in self.live()):
                return
            time.sleep(0.1)
        raise RuntimeError("not every node is listening")

    def settle(self, started):
        """Waits until every live node has its target of links, or the links stop changing
        for a while; answers the seconds until every node had its target, or None."""
        target = self.options.target
        quiet_for = 8.0
        last = None
        last_change = time.monotonic()
        deadline = started + self.options.settle_timeout
        at_target = None
        while time.monotonic() < deadline:
            self.poll_status()
            counts = tuple(node.status.get("links", 0) for node in self.live())
            if counts != last:
                last = counts
                last_change = time.monotonic()
            if at_target is None and all(c >= target for c in counts):
                at_target = time.monotonic() - started
                break
            if time.monotonic() - last_change >= quiet_for and not self.options.dial_at_once:
                break
            time.sleep(0.25)
        self.quiet()
        return at_target

    def quiet(self, timeout=30.0):
        """Waits until the pings every new link sends, and their replies, have died down: the
        messages all nodes received in half a second are fewer than there are nodes."""
        deadline = time.monotonic() + timeout
        before = None
        while time.monotonic() < deadline:
            self.poll_status()
            total = sum(node.status.get("messages", 0) for node in self.live())
            if before is not None and total - before < len(self.live()):
                return
            before = total
            time.sleep(0.5)

    def hops_from(self, start):
        """Hops from `start` to every live node over the links they have now."""
        by_address = {address(node.index): node.index for node in self.live()}
        neighbours = {}
        for index, line in self.ask_all("peers").items():
            neighbours[index] = [by_address[a] for a in (line or "").split()[1:]
                                 if a in by_address]
        # Kept for the --json output: the links as they are when the searches begin.
        self.last_peers = neighbours
        hops = {start.index: 0}
        frontier = [start.index]
        while frontier:
            following = []
            for index in frontier:
                for other in neighbours.get(index, []):
                    if other not in hops:
                        hops[other] = hops[index] + 1
                        following.append(other)
            frontier = following
        return hops

    def link_figures(self):
        counts = sorted(node.status.get("links", 0) for node in self.live())
        below = sum(1 for c in counts if c < self.options.target)
        return {"min": counts[0], "median": statistics.median(counts), "max": counts[-1],
                "below_target": below}

    # --- searching ----------------------------------------------------------------------

    def search(self, searcher):
        before = {node.index: dict(node.status) for node in self.live()}
        cpu_before = {node.index: node.cpu_seconds() for node in self.live()}
        expected = len(self.live()) - 1
        started = time.monotonic()
        if searcher.ask("search " + SEARCH_TEXT) != "search started":
            raise RuntimeError("the searcher did not send its search")
        rows = 0
        last_change = time.monotonic()
        cpu_window = None
        # Until every node has answered and the answers are in, or nothing has come for a while.
        while time.monotonic() - started < self.options.search_timeout:
            time.sleep(0.05)
            result = parse_fields(searcher.ask("results"))
            if result.get("rows", 0) != rows:
                rows = result["rows"]
                last_change = time.monotonic()
            if cpu_window is None and time.monotonic() - started >= CPU_WINDOW:
                cpu_window = {node.index: node.cpu_seconds() for node in self.live()}
                cpu_elapsed = time.monotonic() - started
            if rows >= expected or time.monotonic() - last_change >= 3.0:
                break
        if cpu_window is None:
            # The CPU of a search: its first second, however soon the answers were in.
            time.sleep(max(0.0, started + CPU_WINDOW - time.monotonic()))
            cpu_window = {node.index: node.cpu_seconds() for node in self.live()}
            cpu_elapsed = time.monotonic() - started
        time.sleep(0.5)
        result = parse_fields(searcher.ask("results"))
        self.poll_status()
        answered = dropped = route_errors = reached = 0
        unreached = []
        for node in self.live():
            was = before.get(node.index, {})
            gained = node.status.get("answered", 0) - was.get("answered", 0)
            answered += gained
            reached += 1 if gained > 0 else 0
            if gained == 0 and node is not searcher:
                unreached.append(node.index)
            dropped += node.status.get("dropped", 0) - was.get("dropped", 0)
            route_errors += node.status.get("routeerr", 0) - was.get("routeerr", 0)
        cpu = [100.0 * (cpu_window[i] - cpu_before[i]) / cpu_elapsed for i in cpu_window]
        return {
            "live": len(self.live()), "reached": reached, "sent": answered,
            "received": result.get("rows", 0), "first_ms": result.get("first", -1),
            "last_ms": result.get("last", -1), "dropped": dropped, "route_errors": route_errors,
            "cpu_mean": statistics.mean(cpu), "cpu_max": max(cpu), "unreached": unreached,
        }

    def idle_cpu(self, seconds=5.0):
        live = self.live()
        before = {node.index: node.cpu_seconds() for node in live}
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        cpu = [100.0 * (node.cpu_seconds() - before[node.index]) / elapsed for node in live]
        return statistics.mean(cpu)

    # --- taking it down -----------------------------------------------------------------

    def kill(self, nodes):
        for node in nodes:
            node.process.send_signal(signal.SIGKILL)
            node.process.wait()
            node.alive = False

    def cleanup(self):
        for node in self.nodes:
            if node.process and node.process.poll() is None:
                node.process.terminate()
        end = time.monotonic() + 5
        for node in self.nodes:
            if node.process and node.process.poll() is None:
                try:
                    node.process.wait(max(0.1, end - time.monotonic()))
                except subprocess.TimeoutExpired:
                    node.process.kill()
                    node.process.wait()
        for out in self.logs:
            out.close()
        # The delay's switches and filters run in the hub namespace, and nothing else does.
        for name in reversed(self.namespaces):
            pids = run(["ip", "netns", "pids", name], check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (OSError, ValueError):
                    pass
        for name in reversed(self.namespaces):
            run(["ip", "netns", "del", name], check=False)
        self.namespaces = []
        self.restore_limits()
        if self.workdir and not self.options.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
        elif self.workdir:
            log("profiles and logs kept in", self.workdir)


def can_run():
    if os.geteuid() != 0:
        return "it needs root (network namespaces and a bridge)"
    if not shutil.which("ip"):
        return "the ip command is missing (apt-get install iproute2)"
    name = "skvprobe%d" % os.getpid()
    probe = run(["ip", "netns", "add", name], check=False)
    if probe.returncode != 0:
        return "network namespaces cannot be made here (%s)" % probe.stderr.strip()
    run(["ip", "netns", "del", name], check=False)
    return None


def format_round(title, links, searches, heal=None, dial_at_once=False):
    lines = ["%s: %d live nodes, links per node min %d, median %s, max %d, %d below target;"
             " every node within %d hops of the searcher, %d not connected to it"
             % (title, searches[0]["live"] if searches else 0, links["min"], links["median"],
                links["max"], links["below_target"], links["hops_max"], links["not_connected"])]
    if dial_at_once:
        lines.append("  every node at its target after %s" %
                     ("%.1f s" % heal if heal is not None else "- (not within the settle time)"))
    lines.append("  search  reached  sent  received  first ms  last ms  dropped  route err"
                 "  cpu %/node (max)")
    for k, s in enumerate(searches, 1):
        lines.append("  %6d  %7d  %4d  %8d  %8d  %7d  %7d  %9d  %5.2f (%.2f)"
                     % (k, s["reached"], s["sent"], s["received"], s["first_ms"], s["last_ms"],
                        s["dropped"], s["route_errors"], s["cpu_mean"], s["cpu_max"]))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nodes", type=int, default=50)
    parser.add_argument("--kill", type=float, default=0, metavar="PCT",
                        help="share of the nodes killed after the first searches")
    parser.add_argument("--searches", type=int, default=5)
    parser.add_argument("--target", type=int, default=4, help="keep-up target of every node")
    parser.add_argument("--hosts", default="4-5", help="hosts in each host file, LOW-HIGH")
    parser.add_argument("--delay", help="delay per host in ms, with jitter: MS or MS+JITTER")
    parser.add_argument("--loss", type=float, default=0, metavar="PCT",
                        help="share of packets the bridge drops")
    parser.add_argument("--dial-at-once", action="store_true",
                        help="every node dials in its first tick, while others still start")
    parser.add_argument("--settle-timeout", type=float, default=90)
    parser.add_argument("--search-timeout", type=float, default=15)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--binary", default=None, help="the node helper to run")
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("--check", action="store_true",
                        help="fail unless every answer arrives and every node is reached")
    parser.add_argument("--heal-within", type=float, default=None, metavar="S",
                        help="fail unless every node has its target within S seconds of start")
    parser.add_argument("--keep", action="store_true", help="keep the profiles and logs")
    options = parser.parse_args()
    low, _, high = options.hosts.partition("-")
    options.hosts = (int(low), int(high or low))
    if options.nodes < 2:
        parser.error("--nodes needs at least 2")

    reason = can_run()
    if reason:
        print("netsim: skipped: %s" % reason, flush=True)
        return SKIP
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = options.binary or os.path.join(root, "build", "tests", "skarvion_test_netnode")
    if not os.access(binary, os.X_OK):
        print("netsim: %s is missing: build the tests first" % binary, file=sys.stderr)
        return 2

    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    network = Network(options)

    def interrupted(signum, frame):
        raise Interrupted(signal.Signals(signum).name)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)

    figures = {"nodes": options.nodes, "seed": seed, "kill": options.kill,
               "delay": options.delay, "loss": options.loss, "rounds": []}
    failed = []
    try:
        network.check_limits()
        log("%d nodes, seed %d: building the network" % (options.nodes, seed))
        network.build()
        network.write_profiles(rng)
        started = time.monotonic()
        network.start_nodes(binary)
        if not options.dial_at_once:
            network.wait_listening()
            started = time.monotonic()
            network.ask_all("keepup %d" % options.target)
        log("started; waiting for the overlay to settle")
        heal = network.settle(started)
        if options.dial_at_once:
            log("every node at its target after %s" % ("%.1f s" % heal if heal else "-"))
            if options.heal_within is not None and (heal is None or heal > options.heal_within):
                failed.append("not every node had its target within %.0f s" % options.heal_within)
        searcher = network.nodes[0]
        rounds = [("all nodes", [])]
        if options.kill > 0:
            rounds.append(("after killing %g %%" % options.kill, []))
        for number, (title, searches) in enumerate(rounds):
            if number == 1:
                victims = rng.sample(network.nodes[1:],
                                     int(round(options.nodes * options.kill / 100.0)))
                log("killing %d nodes" % len(victims))
                network.kill(victims)
                network.settle(time.monotonic())
            idle = network.idle_cpu(3.0)
            links = network.link_figures()
            hops = network.hops_from(searcher)
            links["hops_max"] = max(hops.values())
            links["not_connected"] = len(network.live()) - len(hops)
            for k in range(options.searches):
                searches.append(network.search(searcher))
                log("%s, search %d: %d of %d answers" % (title, k + 1, searches[-1]["received"],
                                                        searches[-1]["sent"]))
                time.sleep(0.5)
            print(format_round(title, links, searches, heal,
                               number == 0 and options.dial_at_once), flush=True)
            print("  idle cpu per node: %.2f %%" % idle, flush=True)
            figures["rounds"].append({"title": title, "links": links, "idle_cpu": idle,
                                      "searches": searches, "peers": network.last_peers})
            for k, s in enumerate(searches, 1):
                if s["unreached"]:
                    print("  search %d did not reach node%s %s (hops from the searcher: %s)"
                          % (k, "s" if len(s["unreached"]) > 1 else "",
                             ", ".join(map(str, s["unreached"])),
                             ", ".join(str(hops.get(i, "none")) for i in s["unreached"])))
                if s["received"] != s["sent"]:
                    failed.append("%s, search %d: %d of %d answers arrived"
                                  % (title, k, s["received"], s["sent"]))
                if s["reached"] != s["live"] - 1:
                    failed.append("%s, search %d: %d of %d nodes reached"
                                  % (title, k, s["reached"], s["live"] - 1))
        if heal is not None:
            figures["at_target_s"] = heal
    except Interrupted as signame:
        log("interrupted (%s): cleaning up" % signame)
        return 130
    except RuntimeError as error:
        log("error:", error)
        return 2
    finally:
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        network.cleanup()
    if options.json:
        with open(options.json, "w") as f:
            json.dump(figures, f, indent=1)
    if failed and (options.check or options.heal_within is not None):
        for reason in failed:
            print("netsim: FAILED:", reason, flush=True)
        return 1
    if options.check or options.heal_within is not None:
        print("netsim: every check passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
