"""Reading the setup page's probes: settled probes from a given index on, so
that a probe drawn before an action never answers for after it."""
from harness.procs import wait_until
from harness.uibench import same_but_clock


def mark(app, name="setup-page"):
    return len(app.probes(name))


def settled(app, name, pred=lambda p: True, after=0, timeout=10):
    """Two equal probes in a row from index `after` on that fulfil pred (the
    pairing code's countdown aside: it ticks every second)."""
    def find():
        ps = app.probes(name)[after:]
        return next((b for a, b in zip(ps, ps[1:]) if same_but_clock(a, b) and pred(b)), None)
    return wait_until(find, timeout=timeout, what=f"settled probe {name}")


def page(app, pred=lambda p: True, after=0, timeout=10):
    return settled(app, "setup-page", pred, after, timeout)


def click(app, at, name="setup-page"):
    """Clicks; gives the index of the first probe drawn after the click."""
    n = mark(app, name)
    app.click(at)
    return n


def page_gone(app):
    """No probe of the page for well over two of its periods."""
    n = len(app.probes("setup-page"))
    try:
        app.wait_probe("setup-page", after=n, timeout=1.0)
        return False
    except TimeoutError:
        return True
