"""The audio clips of the demo station and the tests' servers, rendered with ffmpeg from a
formula of our own, so that every sound they play is ours."""
import os
import subprocess


def make_clip(path, expression, seconds, encoder_args, rate=44100):
    """Renders an aevalsrc expression ("left|right" for stereo) with ffmpeg into path, once.

    Several programs may make the same file at once: each writes its own part file and renames
    it into place, so a reader never sees half a clip."""
    if os.path.exists(path):
        return
    suffix = os.path.splitext(path)[1]
    tmp = f"{path}.{os.getpid()}.part{suffix}"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc='{expression}':s={rate}:d={seconds}"] + encoder_args + [tmp],
                   check=True)
    os.replace(tmp, path)
