#!/bin/sh
# Runs a command in a Wayland session of its own: sway, headless with software rendering, as an
# unprivileged user where it is started as root (sway refuses root). Its windows take the focus
# when they are activated with a valid token. Exits 77 (skipped) where sway is not installed.
# Usage: with_sway.sh COMMAND [ARG...]
set -eu
command -v sway >/dev/null 2>&1 || { echo "with_sway: sway is not installed" >&2; exit 77; }
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zelvorna-sway.XXXXXX")
config=$runtime/config
echo "focus_on_window_activation focus" > "$config"
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$runtime" "$config"
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
chmod 0700 "$runtime"
XDG_RUNTIME_DIR=$runtime HOME=$runtime WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 $as_user sway -c "$config" >"$runtime.log" 2>&1 &
compositor=$!
finish() {
    kill "$compositor" 2>/dev/null || true
    wait "$compositor" 2>/dev/null || true
    rm -rf "$runtime" "$runtime.log"
}
trap finish EXIT
tries=0
until [ -S "$runtime/wayland-1" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$compositor" 2>/dev/null; then
        echo "with_sway: sway did not start" >&2
        cat "$runtime.log" >&2
        exit 1
    fi
    sleep 0.1
done
# Under LeakSanitizer: Debian builds libwayland-client without frame pointers, so the fast
# unwinder ends a proxy's stack there; the slow one reaches the toolkit's or our frame above it,
# which is what the suppressions tell apart.
if [ -n "${LSAN_OPTIONS:-}" ]; then
    export LSAN_OPTIONS="$LSAN_OPTIONS:fast_unwind_on_malloc=0"
fi
status=0
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland "$@" || status=$?
exit "$status"
