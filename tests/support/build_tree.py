"""What a build tree was configured with, as the tests that run the installed window need it."""
import os


def cache_value(build, name):
    """The value CMake keeps for `name` in the build's cache, or None."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None
