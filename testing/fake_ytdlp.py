#!/usr/bin/python3
"""Stand-in for yt-dlp where a test must fake a whole command (platform
answers that no local server can give: bot checks, geo blocks, DRM, ...).

Installed as "yt-dlp" in a test's tools folder beside "fake-ytdlp.json":
  {"version": "2026.12.06",
   "fixtureDir": "/abs/testing/fixtures",
   "rules": [{"when": ["-F"], "link": "watch?v=",
              "output": [{"stream": "stderr", "text": "WARNING: ...\n"},
                         {"stream": "stdout", "file": "ytdlp/youtube_video.json"},
                         {"sleep": 0.2}],
              "exit": 1}]}
Every start, "--version" included, first appends its arguments as one JSON
line to "starts.jsonl" (so a test can prove that no child started at all).
"--version" prints the version, after "versionSleep" seconds when the
scenario names them, and only once the file "version-release" exists in
its folder when the scenario has "versionHold" (a check a test holds). Otherwise every call's arguments are appended
as one JSON line to "calls.jsonl", and the first rule whose "when" options
all appear among the arguments and whose "link" text appears in the last
argument (the link) answers: its output parts in order (text, or a file
below fixtureDir; "stream" stdout by default), each flushed, then its exit
status. A "holdOutput" part leaves a helper in its own session that keeps
the output open that many seconds. Without a matching rule it fails like
yt-dlp does.

A "fetch" part ({"fetch": {"tool": "/abs/real/yt-dlp", "link": "http://127.0.0.1:PORT/clip.mp4"}})
ends the rule by handing the very same command to the real tool with only
the link (the last argument) replaced: a link of a platform that no local
server can stand in for is downloaded from a local one, while the output
paths and template, the progress and marker lines, the final-file list,
the metadata and the post-processing are the real tool's own. The
replacement process keeps this one's pid, so stopping the job stops it.

A "finalFile" part ({"finalFile": {"name": "Clip.mp4", "text": "..."}})
finishes a file in the output folder and names it in the list of finished
files, as the real tool does after its last step ("listOnly": only names
it, whatever is at that path); a "swapHome" part
({"swapHome": {"to": "/abs/other"}}) moves the output folder away and puts a
link to another folder in its place, as a hostile tool might.

An "ignoreStop" part makes the tool ignore every signal a process may
ignore (a stop by SIGKILL still ends it) and notes its pid in
"ignore-stop.pid", so a test can prove that it is gone afterwards.
"""

import json
import os
import signal
import subprocess
import sys
import time


def option_value(args, option, prefix=""):
    """The value of the first `option` whose value starts with `prefix`."""
    for i, arg in enumerate(args[:-1]):
        if arg == option and args[i + 1].startswith(prefix):
            return args[i + 1][len(prefix):]
    return None


def write_final_file(args, spec):
    """Finishes a file as the real tool would: in the output folder ("home:"
    of --paths), then named in the --print-to-file list of finished files."""
    home = option_value(args, "--paths", "home:")
    path = os.path.join(home, spec["name"])
    if not spec.get("listOnly"):
        with open(path, "wb") as f:
            f.write(spec.get("text", "").encode("utf-8"))
    listing = None
    for i, arg in enumerate(args[:-2]):
        if arg == "--print-to-file" and args[i + 1].startswith("after_move:"):
            listing = args[i + 2]
    if listing:
        with open(listing, "a", encoding="utf-8") as f:
            f.write(json.dumps(path) + "\n")


def swap_home(args, spec):
    """A hostile tool: the output folder moves away and a link to another
    folder takes its place."""
    home = option_value(args, "--paths", "home:").rstrip("/")
    os.rename(home, home + ".away")
    os.symlink(spec["to"], home)


def main():
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    args = sys.argv[1:]
    with open(os.path.join(here, "fake-ytdlp.json"), encoding="utf-8") as f:
        scenario = json.load(f)
    with open(os.path.join(here, "starts.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(args) + "\n")
    if args == ["--version"]:
        time.sleep(float(scenario.get("versionSleep", 0)))
        if scenario.get("versionHold"):
            with open(os.path.join(here, "version-held.pid"), "w", encoding="utf-8") as f:
                f.write(str(os.getpid()))
            while not os.path.exists(os.path.join(here, "version-release")):
                time.sleep(0.02)
        print(scenario.get("version", "2026.12.06"))
        return 0
    with open(os.path.join(here, "calls.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(args) + "\n")
    link = args[-1] if args else ""
    fixtures = scenario.get("fixtureDir", here)
    for rule in scenario.get("rules", []):
        if any(option not in args for option in rule.get("when", [])):
            continue
        if rule.get("link", "") not in link:
            continue
        for part in rule.get("output", []):
            if "sleep" in part:
                time.sleep(float(part["sleep"]))
                continue
            if "ignoreStop" in part:
                for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
                    signal.signal(number, signal.SIG_IGN)
                with open(os.path.join(here, "ignore-stop.pid"), "w", encoding="utf-8") as f:
                    f.write(str(os.getpid()))
                continue
            if "fetch" in part:
                sys.stdout.flush()
                sys.stderr.flush()
                tool = part["fetch"]["tool"]
                os.execv(tool, [tool] + args[:-1] + [part["fetch"]["link"]])
            if "holdOutput" in part:
                # A helper in a session of its own that keeps the output
                # open after this process is killed, as a tool's leftover
                # child would: the caller waits for the end of the output.
                subprocess.Popen(["sleep", str(float(part["holdOutput"]))], start_new_session=True)
                continue
            if "finalFile" in part:
                write_final_file(args, part["finalFile"])
                continue
            if "swapHome" in part:
                swap_home(args, part["swapHome"])
                continue
            if "file" in part:
                with open(os.path.join(fixtures, part["file"]), encoding="utf-8") as f:
                    text = f.read()
            else:
                text = part.get("text", "")
            stream = sys.stderr if part.get("stream") == "stderr" else sys.stdout
            stream.write(text)
            stream.flush()
        return int(rule.get("exit", 0))
    sys.stderr.write("ERROR: [generic] Unsupported URL: " + link + "\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
