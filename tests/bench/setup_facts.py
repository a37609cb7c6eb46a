"""What a benchmark's figures depend on, printed beside them so that two runs can be compared:
the build (its type and the commit it was built from), the display, the cores the run may use,
the switches that change how windows are drawn or shown, and the load average of each run."""
import os
import re
import subprocess

# Switches that change how the windows are drawn, or whether the program shows them at all.
DRAWING = ("GSK_RENDERER", "GDK_BACKEND", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "WEBKIT_DISABLE_COMPOSITING_MODE",
           "WEBKIT_DISABLE_DMABUF_RENDERER", "MARVENTO_SHOW_PUBLISH_WINDOW", "MARVENTO_SHOW_ZH_PUBLISH_WINDOW")


def _run(command, cwd=None):
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def cache_value(build, key):
    """A CMake build tree's cached value of key; empty when it has none."""
    try:
        for line in open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8"):
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def build_facts(build):
    """'<dir>: <build type>, commit <hash>[ with uncommitted changes]' of a CMake build tree."""
    source = cache_value(build, "CMAKE_HOME_DIRECTORY")
    kind = cache_value(build, "CMAKE_BUILD_TYPE") or "no CMake build type"
    commit = _run(["git", "rev-parse", "--short=12", "HEAD"], source) if source else ""
    if commit and _run(["git", "status", "--porcelain", "--untracked-files=no"], source):
        commit += " with uncommitted changes"
    return f"{build}: {kind}, commit {commit or 'unknown'}"


def display_facts():
    """'display :N, screen WxH at depth D' as the X server reports it."""
    display = os.environ.get("DISPLAY", "")
    if not display:
        return "no display"
    root = _run(["xwininfo", "-root"])
    size = {key: value for key, value in re.findall(r"^\s*(Width|Height|Depth):\s*(\d+)", root, re.MULTILINE)}
    if len(size) < 3:
        return f"display {display}, screen size unknown"
    return f"display {display}, screen {size['Width']}x{size['Height']} at depth {size['Depth']}"


def describe(build, other=None):
    """The lines to print before a benchmark's figures."""
    lines = [f"build {build_facts(build)}"]
    if other:
        lines.append(f"other {other} from {build_facts(os.path.dirname(other))}")
    cores = len(os.sched_getaffinity(0))
    switches = [f"{name}={os.environ[name]}" for name in DRAWING if name in os.environ]
    lines.append(f"{display_facts()}; {cores} of {os.cpu_count()} cores; "
                 f"{'set: ' + ' '.join(switches) if switches else 'no drawing or window switch set'}")
    return lines


def load():
    """The one-minute load average."""
    return os.getloadavg()[0]
