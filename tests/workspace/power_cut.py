#!/usr/bin/env python3
"""Power cuts rebuilt from one run's recorded system calls.

The run was recorded with strace (-f -y -x -s N, the calls below) in a
workspace laid out as BEFORE holds it; AFTER holds what the run left. From
the calls this builds every state the disk may hold after a power cut:
what a sync (fsync, fdatasync, syncfs) made durable is there, and of the
file changes since the last sync (a file created, written, cut, renamed,
removed) every prefix in order, and each change alone. Each state is laid
out in a folder of its own (see lay_out). On each state:

1. the program runs until it opens its first input (INPUT) and is killed
   there: whatever it did to a batch it found under way is done by then,
   and the files it writes must all hold BEFORE's bytes or all AFTER's,
   with no name left over that neither has;
2. the program runs again, to its end: it succeeds and leaves AFTER;
3. Quarnworld check finds the set in step.

Prints how many states were built and checked; exits 1 when one fails.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TRACED = ("open,openat,creat,write,pwrite64,writev,pwritev,lseek,ftruncate,fsync,fdatasync,syncfs,sync,"
          "rename,renameat,renameat2,unlink,unlinkat,close,dup,dup2,dup3,fcntl")
SYNCS = {"fsync", "fdatasync", "syncfs", "sync"}
LOG = "Quarnpack-log.txt"
LOCK = ".quarn-lock"
HOLDER_LINE = 64  # the lock file's line naming its holder; a batch record follows it

LINE = re.compile(r"^(?:\d+ +)?([a-z0-9_]+)\((.*)\) += (-?\d+)(?:<([^>]*)>)?")


def split_args(text):
    """The top-level arguments of a call, split at the commas outside
    strings, brackets, braces and <...> annotations."""
    args, depth, quoted, start, i = [], 0, False, 0, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{<":
            depth += 1
        elif c in "]}>":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    args.append(text[start:].strip())
    return args


def string_bytes(arg):
    """The bytes of a string argument as strace -x prints it."""
    if not arg.startswith('"') or arg.endswith('"...'):
        raise ValueError("a written string strace cut short: raise -s")
    return unescape(arg[1:-1])


def unescape(body):
    out, i = bytearray(), 0
    escapes = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "\\": 92, '"': 34}
    while i < len(body):
        if body[i] != "\\":
            out.append(ord(body[i]))
            i += 1
        elif body[i + 1] == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif body[i + 1] in escapes:
            out.append(escapes[body[i + 1]])
            i += 2
        else:
            octal = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(octal, 8))
            i += 1 + len(octal)
    return bytes(out)


def annotation(arg):
    """'5</a/b>' gives (5, '/a/b'); 'AT_FDCWD</a>' gives ('AT_FDCWD', '/a')."""
    m = re.match(r"^([A-Z_]+|-?\d+)(?:<(.*)>)?$", arg)
    if not m:
        return None, None
    fd = m.group(1)
    return (int(fd) if fd.lstrip("-").isdigit() else fd), path_text(m.group(2))


def path_text(annotated):
    return None if annotated is None else unescape(annotated).decode(errors="surrogateescape")


class Model:
    """The workspace's files: names to inodes, inodes to bytes."""

    def __init__(self):
        self.names, self.data, self.next = {}, {}, 0

    def copy(self):
        m = Model()
        m.names, m.data, m.next = dict(self.names), {k: bytearray(v) for k, v in self.data.items()}, self.next
        return m

    def new_inode(self):
        self.next += 1
        self.data[self.next] = bytearray()
        return self.next

    def apply(self, op):
        kind = op[0]
        if kind == "create":
            self.names[op[1]] = op[2]
            self.data.setdefault(op[2], bytearray())
        elif kind == "write":
            _, inode, offset, data = op
            buf = self.data.setdefault(inode, bytearray())
            if len(buf) < offset:
                buf.extend(bytes(offset - len(buf)))
            buf[offset:offset + len(data)] = data
        elif kind == "trunc":
            buf = self.data.setdefault(op[1], bytearray())
            del buf[op[2]:]
            buf.extend(bytes(op[2] - len(buf)))
        elif kind == "rename":
            if op[1] in self.names:
                self.names[op[2]] = self.names.pop(op[1])
        elif kind == "unlink":
            self.names.pop(op[1], None)

    def signature(self):
        return tuple(sorted((name, hashlib.sha1(self.data[inode]).hexdigest())
                            for name, inode in self.names.items() if os.path.basename(name) != LOG))


def read_tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def list_tree(root):
    return [os.path.relpath(os.path.join(folder, name), root) for folder, _, names in os.walk(root) for name in names]


def read_files(root, names):
    files = {}
    for name in names:
        try:
            with open(os.path.join(root, name), "rb") as f:
                files[name] = f.read()
        except FileNotFoundError:
            pass
    return files


def parse(trace, root, base):
    """The changes to the workspace, in order, each with the call that makes
    it (name, number among the calls of that name), and the syncs."""
    model = base.copy()
    fds, counts, events = {}, {}, []
    root = os.path.realpath(root)

    def rel(path, directory=None):
        if path is None:
            return None
        full = os.path.normpath(os.path.join(directory or root, path))
        return os.path.relpath(full, root) if full.startswith(root + os.sep) else None

    def record(call, op):
        events.append(("op", call, op))
        model.apply(op)

    with open(trace, encoding="latin-1") as lines:
        for line in lines:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            name, args, result, result_path = m.group(1), split_args(m.group(2)), int(m.group(3)), path_text(m.group(4))
            counts[name] = counts.get(name, 0) + 1
            call = (name, counts[name], line[m.start(1):][:120].rstrip())
            if result < 0:
                continue
            if name in ("open", "openat", "creat"):
                path = rel(result_path)
                if path is None:
                    continue
                flags = args[2] if name == "openat" else (args[1] if name == "open" else "O_CREAT|O_TRUNC")
                if path not in model.names:
                    if "O_CREAT" not in flags:
                        continue
                    record(call, ("create", path, model.new_inode()))
                elif "O_TRUNC" in flags:
                    record(call, ("trunc", model.names[path], 0))
                fds[result] = [model.names[path], 0, "O_APPEND" in flags]
            elif name in ("write", "pwrite64", "writev", "pwritev"):
                fd, _ = annotation(args[0])
                if fd not in fds:
                    continue
                entry = fds[fd]
                if name in ("write", "pwrite64"):
                    data = string_bytes(args[1])
                else:
                    data = b"".join(string_bytes(s) for s in re.findall(r'iov_base=("(?:[^"\\]|\\.)*")', args[1]))
                data = data[:result]
                if name in ("pwrite64", "pwritev"):
                    offset = int(args[3])
                else:
                    offset = len(model.data[entry[0]]) if entry[2] else entry[1]
                    entry[1] = offset + len(data)
                record(call, ("write", entry[0], offset, data))
            elif name == "lseek":
                fd, _ = annotation(args[0])
                if fd in fds:
                    fds[fd][1] = result
            elif name == "ftruncate":
                fd, _ = annotation(args[0])
                if fd in fds:
                    record(call, ("trunc", fds[fd][0], int(args[1])))
            elif name in ("rename", "renameat", "renameat2"):
                if name == "rename":
                    src, dst = rel(string_bytes(args[0]).decode()), rel(string_bytes(args[1]).decode())
                else:
                    src = rel(string_bytes(args[1]).decode(), annotation(args[0])[1])
                    dst = rel(string_bytes(args[3]).decode(), annotation(args[2])[1])
                if src is not None and dst is not None:
                    record(call, ("rename", src, dst))
            elif name in ("unlink", "unlinkat"):
                if name == "unlink":
                    path = rel(string_bytes(args[0]).decode())
                else:
                    if "AT_REMOVEDIR" in args[2]:
                        continue
                    path = rel(string_bytes(args[1]).decode(), annotation(args[0])[1])
                if path is not None:
                    record(call, ("unlink", path))
            elif name == "close":
                fds.pop(annotation(args[0])[0], None)
            elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in args[1]):
                fd, _ = annotation(args[0])
                if fd in fds:
                    fds[result] = fds[fd]
            elif name in SYNCS:
                events.append(("sync", call, None))
    return events


class State:
    """One state a power cut may leave: the durable files of its epoch and
    the changes since, applied in order."""

    def __init__(self, description, epoch, changes, kill, alone):
        self.description, self.epoch, self.changes = description, epoch, changes
        self.kill, self.alone = kill, alone  # how to lay it out in place, see lay_out

    def model(self):
        model = self.epoch.copy()
        for op in self.changes:
            model.apply(op)
        return model


def holds_record(model):
    """Whether the lock file holds a batch record after the holder's line."""
    inode = model.names.get(LOCK)
    return inode is not None and len(model.data[inode]) > HOLDER_LINE


def states(events, base):
    """Every state a power cut may leave, once each."""
    built, seen = [], set()
    durable = base.copy()

    def add(state, model):
        signature = model.signature()
        if signature not in seen:
            seen.add(signature)
            state.in_place = holds_record(model)
            built.append(state)

    def close_epoch(epoch, number, barrier):
        changes = [e for e in epoch if os.path.basename(op_path(e[1])) != LOG]
        ops = [op for _, op in changes]
        frozen = durable.copy()
        model = durable.copy()
        for j in range(len(changes) + 1):
            if j > 0:
                model.apply(ops[j - 1])
            kill = changes[j][0] if j < len(changes) else barrier
            what = "up to " + changes[j - 1][0][2] if j else "nothing since"
            add(State(f"{epoch_name(number)}, {what}", frozen, ops[:j], kill, None), model)
        for i in range(1, len(changes)):
            alone = durable.copy()
            alone.apply(ops[i])
            add(State(f"{epoch_name(number)}, only {changes[i][0][2]}", frozen, [ops[i]], changes[0][0], ops[i]), alone)
        for _, op in epoch:
            durable.apply(op)

    epoch, number = [], 0
    for kind, call, op in events:
        if kind == "op":
            epoch.append((call, op))
        else:
            close_epoch(epoch, number, call)
            epoch, number = [], number + 1
    close_epoch(epoch, number, None)
    return built


def epoch_name(number):
    return "before the first sync" if number == 0 else f"after sync {number}"


def op_path(op):
    return op[1] if op[0] in ("create", "rename", "unlink") else ""


def lay_out(state, folder, options):
    """Lays a state out in folder. One that holds a batch record is laid out
    in place, so that its files keep the identities the record gives them:
    the program runs on a copy of BEFORE and is killed just before the first
    change the state leaves out (or runs to its end), then a change that
    comes alone is made by hand. Any other is written out from the model."""
    if not state.in_place:
        model = state.model()
        for name, inode in model.names.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(model.data[inode])
        return
    command = [options.program] + options.args
    delay = 20
    while True:
        shutil.copytree(options.before, folder, symlinks=True)
        if state.kill is None:
            subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            break
        if kill_at(state.kill, command, folder, delay):
            break
        if delay > 5000:
            raise RuntimeError(f"could not kill the run at {state.kill[2]}")
        shutil.rmtree(folder)
        delay *= 4
    if state.alone is not None:
        names_of = {}
        for name, inode in state.epoch.names.items():
            names_of.setdefault(inode, []).append(name)
        make_by_hand(folder, state.alone, names_of)


def kill_at(call, command, folder, delay):
    """Runs command in folder and kills it (SIGKILL) as it enters call (name,
    number among the calls of that name), before the call is made: strace
    holds it there for delay milliseconds, seccomp-bpf stopping it at the
    calls of that name only, which keeps the run quick. False when the kill
    came too late, after the call was made."""
    name, ordinal, _ = call
    trace = os.path.join(os.path.dirname(folder), "held.txt")
    with open(trace, "w"):
        pass
    strace = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-qq", "-o", trace, "-e", "trace=" + name,
                               "-e", f"inject={name}:delay_enter={delay}ms:when={ordinal}"] + command,
                              cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    entered = re.compile(r"^(\d+) +" + name + r"\(")
    calls = []
    while strace.poll() is None:
        with open(trace) as lines:
            calls = [(m.group(1), line) for line in lines for m in [entered.match(line)] if m]
        if len(calls) >= ordinal:
            try:
                os.kill(int(calls[ordinal - 1][0]), 9)
            except ProcessLookupError:
                pass  # too late: it ended already
            break
        time.sleep(0.002)
    strace.wait()
    with open(trace) as lines:
        calls = [line.rstrip("\n") for line in lines if entered.match(line)]
    return len(calls) >= ordinal and calls[ordinal - 1].endswith("= ?")


def make_by_hand(folder, op, names_of):
    """Makes one change in a laid-out state, as the run would have."""
    kind = op[0]
    if kind == "create":
        open(os.path.join(folder, op[1]), "ab").close()
    elif kind in ("write", "trunc"):
        for name in names_of.get(op[1], []):
            with open(os.path.join(folder, name), "r+b") as f:
                if kind == "write":
                    f.seek(op[2])
                    f.write(op[3])
                else:
                    f.truncate(op[2])
    elif kind == "rename":
        if os.path.lexists(os.path.join(folder, op[1])):
            os.rename(os.path.join(folder, op[1]), os.path.join(folder, op[2]))
    elif kind == "unlink":
        if os.path.lexists(os.path.join(folder, op[1])):
            os.unlink(os.path.join(folder, op[1]))


def outputs(files):
    """The files but the log and the lock files, the system's own."""
    return {k: v for k, v in files.items() if os.path.basename(k) not in (LOG, LOCK)}


def check_state(state, options, before, after, scratch):
    folder = os.path.join(tempfile.mkdtemp(dir=scratch), "workspace")
    try:
        lay_out(state, folder, options)
        command = [options.program] + options.args
        # strace -P matches a path as the program gives it, relative here.
        found = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-P", options.input, "-e", "trace=openat",
                                "-e", "inject=openat:signal=KILL:when=1"] + command,
                               cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if found.returncode != -9:
            problems_before = [f"the next run was not killed at its first input ({options.input}): "
                               f"it ended with {found.returncode}"]
        else:
            problems_before = []
        targets = [t for t in set(before) | set(after) if before.get(t) != after.get(t)]
        now = read_files(folder, targets)
        old = [t for t in targets if now.get(t) == before.get(t)]
        new = [t for t in targets if now.get(t) == after.get(t)]
        problems = problems_before
        if len(old) != len(targets) and len(new) != len(targets):
            mixed = [t for t in targets if t not in old]
            problems.append(f"the next run found {len(old)} of {len(targets)} files old, "
                            f"the others new or neither ({', '.join(sorted(mixed)[:4])} ...)")
        # The next run removes every file a stopped run left, even when it
        # stops at its first input: the lock file's line says there may be some.
        left = sorted(set(outputs(dict.fromkeys(list_tree(folder)))) - set(before) - set(after))
        if left:
            problems.append("the next run left files of the stopped one: " + ", ".join(left[:4]))
        if problems:
            output = found.stdout.decode(errors="replace").strip().splitlines()
            problems.append("its output ends: " + " | ".join(output[-3:]))
        outcome = "new" if len(new) == len(targets) else "old" if len(old) == len(targets) else "mixed"

        ordinary = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if ordinary.returncode != options.success:
            lines = ordinary.stdout.decode(errors="replace").strip().splitlines()
            problems.append(f"the next ordinary run ended with {ordinary.returncode}: " + " | ".join(lines[-3:]))
        elif outputs(read_tree(folder)) != after:
            problems.append("after the next ordinary run the workspace is not the complete run's")
        if subprocess.run([options.check, "check", options.rom], cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            problems.append("Quarnworld check finds the set out of step")
        return state.description, outcome, left, problems
    finally:
        shutil.rmtree(os.path.dirname(folder), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trace", required=True, help="the recorded run's calls")
    parser.add_argument("--recorded", required=True, help="the folder the recorded run ran in")
    parser.add_argument("--before", required=True, help="the workspace before the run")
    parser.add_argument("--after", required=True, help="the workspace after a complete run")
    parser.add_argument("--input", required=True, help="the first input the program opens")
    parser.add_argument("--success", type=int, required=True, help="the program's exit status after success")
    parser.add_argument("--check", required=True, help="Quarnworld")
    parser.add_argument("--rom", required=True, help="the ROM's name, for Quarnworld check")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--name", default="the run")
    parser.add_argument("program")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()

    before, after = outputs(read_tree(options.before)), outputs(read_tree(options.after))
    base = Model()
    for name, data in read_tree(options.before).items():
        base.names[name] = base.new_inode()
        base.data[base.names[name]] = bytearray(data)
    events = parse(options.trace, options.recorded, base)
    syncs = sum(1 for e in events if e[0] == "sync")
    changes = len(events) - syncs
    built = states(events, base)
    in_place = sum(1 for state in built if state.in_place)
    print(f"{options.name}: {changes} file changes and {syncs} syncs recorded; {len(built)} states built, "
          f"{in_place} of them holding a batch record (laid out in place)", flush=True)

    scratch = tempfile.mkdtemp(prefix="power-cut-")
    failures, outcomes = [], {"old": 0, "new": 0, "mixed": 0}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            for description, outcome, left, problems in pool.map(
                    lambda s: check_state(s, options, before, after, scratch), built):
                outcomes[outcome] += 1
                if problems:
                    failures.append((description, problems))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{options.name}: {len(built)} states checked: the next run found the old set in {outcomes['old']}, "
          f"the new one in {outcomes['new']}, a mix in {outcomes['mixed']}; {len(failures)} failed")
    for description, problems in failures[:15]:
        print(f"  FAILED {description}:\n    " + "\n    ".join(problems))
    if len(failures) > 15:
        print(f"  ... and {len(failures) - 15} more")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
