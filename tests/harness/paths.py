"""Where the build put things, and where tests keep their artefacts."""
import os
import pathlib

SOURCE_DIR = pathlib.Path(os.environ.get("ORKIV_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN_DIR = pathlib.Path(os.environ.get("ORKIV_BIN_DIR", SOURCE_DIR / "build" / "bin"))
ARTIFACT_DIR = pathlib.Path(os.environ.get("ORKIV_ARTIFACT_DIR", SOURCE_DIR / "build" / "test-artifacts"))


def program(name):
    path = BIN_DIR / name
    if not path.exists():
        raise FileNotFoundError(f"{path} is not built")
    return path


def artifact_path(test_name, file_name):
    """A file under the artefact folder, one sub-folder per test."""
    safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in test_name)
    folder = ARTIFACT_DIR / safe
    folder.mkdir(parents=True, exist_ok=True)
    return folder / file_name
