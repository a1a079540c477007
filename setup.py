"""The build of the Python package rsexp (pyproject.toml has its metadata).

The extension is the CMake target rsexp_python, configured by the same CMake
code as a developer's -DRSEXP_PYTHON=ON build, since the sweep's kernels need
instruction-set flags per file. This file adds what only the rest of the tree
knows: the version (project() in CMakeLists.txt), the long description
(README's "From Python" section), and an sdist's files, which CMake names.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
CMAKELISTS = (HERE / "CMakeLists.txt").read_text(encoding="utf-8")


def cmake_version_in(command, pattern):
    """The VERSION given to `command` in CMakeLists.txt, where `pattern` finds the call."""
    found = re.search(pattern + r"\s*VERSION\s+([0-9]+(?:\.[0-9]+)*)", CMAKELISTS, re.I)
    if not found:
        sys.exit(f"setup.py: CMakeLists.txt has no {command}(... VERSION ...)")
    return found.group(1)


VERSION = cmake_version_in("project", r"\bproject\s*\(\s*rsexp\s")
CMAKE_NEEDED = cmake_version_in("cmake_minimum_required", r"\bcmake_minimum_required\s*\(")


def python_section_of_readme():
    readme = (HERE / "README.md").read_text(encoding="utf-8")
    found = re.search(r"^## From Python\n.*?(?=^## |\Z)", readme, re.M | re.S)
    if not found:
        sys.exit("setup.py: README.md has no section '## From Python'")
    return found.group(0)


def numbers(text):
    return tuple(int(part) for part in re.findall(r"[0-9]+", text))


def cmake_on_path():
    """The cmake on PATH if it is as recent as CMakeLists.txt asks, else None."""
    cmake = shutil.which("cmake")
    if cmake is None:
        return None
    shown = subprocess.run([cmake, "--version"], capture_output=True, text=True).stdout
    found = re.search(r"version ([0-9]+\.[0-9]+(?:\.[0-9]+)?)", shown)
    return cmake if found and numbers(found.group(1)) >= numbers(CMAKE_NEEDED) else None


def cmake():
    found = cmake_on_path()
    if found is None:
        sys.exit(f"setup.py: building rsexp needs CMake {CMAKE_NEEDED} or later on PATH")
    return found


def configure(build):
    """Configures the wheel's build of the tree in `build` and returns the
    CMake file API's replies: the targets, and the files CMake read."""
    query = build / ".cmake" / "api" / "v1" / "query"
    query.mkdir(parents=True, exist_ok=True)
    for kind in ("codemodel-v2", "cmakeFiles-v1"):
        (query / kind).touch()
    command = [cmake(), "-S", str(HERE), "-B", str(build),
               "-DCMAKE_BUILD_TYPE=Release", "-DRSEXP_PYTHON=ON", "-DRSEXP_PYTHON_WHEEL=ON",
               "-DRSEXP_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
    # As with other CMake-driven Python builds: CMAKE_ARGS="-DRSEXP_WERROR=ON", say.
    extra = shlex.split(os.environ.get("CMAKE_ARGS", ""))
    # Ninja where it is installed, unless CMAKE_ARGS names a generator; it can
    # only be chosen for a new build folder.
    if (shutil.which("ninja") and not (build / "CMakeCache.txt").exists()
            and not any(arg.startswith("-G") for arg in extra)):
        command += ["-G", "Ninja"]
    command += extra
    subprocess.run(command, check=True)
    reply = build / ".cmake" / "api" / "v1" / "reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())

    def load(name):
        return json.loads((reply / name).read_text())

    # A generator with several configurations has one for each: the Release one.
    configurations = load(index["reply"]["codemodel-v2"]["jsonFile"])["configurations"]
    release = next((c for c in configurations if c["name"] == "Release"), configurations[0])
    targets = [load(target["jsonFile"]) for target in release["targets"]]
    return targets, load(index["reply"]["cmakeFiles-v1"]["jsonFile"])["inputs"]


class CMakeBuild(build_ext):
    """Builds rsexp_python with CMake and puts it where setuptools packs it."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        targets, _ = configure(build)
        command = [cmake(), "--build", str(build), "--config", "Release",
                   "--target", "rsexp_python"]
        if self.parallel:
            command += ["--parallel", str(self.parallel)]
        subprocess.run(command, check=True)
        (module,) = (target for target in targets if target["name"] == "rsexp_python")
        built = build / module["artifacts"][0]["path"]
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


# What a target's folder contributes to the sdist besides the sources CMake
# names: the C and C++ files, headers among them.
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx",
                   ".inc", ".inl", ".ipp"}


def build_inputs():
    """The files of the tree that the wheel's build reads, as CMake sees them
    after configuring it: every file CMake read (CMakeLists, the .cmake parts,
    configure_file inputs), the sources of every target, and the C and C++
    files in each folder that holds a target's sources or is one of its
    include folders, such as src/: its headers, and a source that only
    another platform's build lists. The package's own files are setuptools'."""
    with tempfile.TemporaryDirectory() as build:
        targets, inputs = configure(Path(build))
    files = {HERE / entry["path"] for entry in inputs
             if not (entry.get("isExternal") or entry.get("isCMake") or entry.get("isGenerated"))}
    folders = set()
    for target in targets:
        sources = [HERE / source["path"] for source in target.get("sources", [])
                   if not source.get("isGenerated")]
        files.update(sources)
        folders.update(source.parent for source in sources)
        folders.update(Path(include["path"]) for group in target.get("compileGroups", [])
                       for include in group.get("includes", []))
    for folder in folders:
        if HERE == folder.resolve() or HERE in folder.resolve().parents:
            files.update(path for path in folder.iterdir()
                         if path.suffix in SOURCE_SUFFIXES and path.is_file())
    inside = (path.resolve() for path in files)
    return sorted(path.relative_to(HERE).as_posix() for path in inside if HERE in path.parents)


class SourceDistribution(sdist):
    """An sdist with what building from it needs, besides setuptools' own
    choice of files (the package, pyproject.toml, setup.py, README, LICENSE)."""

    def make_distribution(self):
        self.filelist.extend(build_inputs())
        self.filelist.sort()
        self.filelist.remove_duplicates()
        super().make_distribution()


def check_build_packages():
    """Stops with a plain account when the build's Python packages are missing.

    pip's isolated build fetches them; with --no-build-isolation (the way on a
    machine with no PyPI) they must be in the environment, and a virtual
    environment made without --system-site-packages does not see Debian's.
    Without this check the first sign is setuptools' "invalid command
    'bdist_wheel'", which names none of this."""
    commands = [word for word in sys.argv[1:] if not word.startswith("-")]
    if commands and all(word in ("sdist", "egg_info", "clean") for word in commands):
        return  # an sdist is made from the tree alone
    missing = []
    for module in ("wheel", "pybind11"):  # NumPy is needed only at run time
        try:
            __import__(module)
        except ImportError:
            missing.append(module)
    if missing:
        sys.exit(
            f"setup.py: building rsexp needs the Python packages {' and '.join(missing)}, which "
            f"{sys.executable} cannot import. On Debian: install python3-wheel and "
            "python3-pybind11 (and python3-numpy, which rsexp needs to run), and make the venv "
            "with --system-site-packages "
            "(/usr/bin/python3 -m venv --system-site-packages .venv) so that it sees them; "
            "or, where PyPI can be reached, run plain `pip install .` (without "
            "--no-build-isolation), which fetches them.")


check_build_packages()

setup(
    version=VERSION,
    long_description=python_section_of_readme(),
    long_description_content_type="text/markdown",
    ext_modules=[Extension("rsexp._rsexp", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "sdist": SourceDistribution},
    # Next to the CMake build folders (build*/), not in the one named build.
    options={"build": {"build_base": "build-wheel"}},
    # setuptools' backend turns this into a build requirement.
    setup_requires=[] if cmake_on_path() else [f"cmake>={CMAKE_NEEDED}"],
)
