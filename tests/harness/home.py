"""A private HOME and XDG tree for one test."""
import os


def make_home(root):
    """Creates HOME and the XDG folders under root; returns the environment
    variables that point a program at them."""
    root = os.fspath(root)
    env = {
        "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "home", ".config"),
        "XDG_DATA_HOME": os.path.join(root, "home", ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(root, "home", ".cache"),
        "XDG_STATE_HOME": os.path.join(root, "home", ".local", "state"),
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
    }
    for path in env.values():
        os.makedirs(path, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    return env
