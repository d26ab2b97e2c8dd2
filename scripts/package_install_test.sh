#!/usr/bin/env bash
# Installs the Debian packages into a fresh Debian 12 root of its own (debootstrap), both ways a
# listener may: the player alone (apt-get install --no-install-recommends), then with what it
# recommends (the statistics helper, and with it the browser engine). Before either, what each
# way downloads and takes on disk is printed. The installed program is started:
#   - under Xvfb (X11): it must show its window, with a WM_CLASS that matches its desktop file,
#     and end cleanly when the session ends it (SIGTERM);
#   - in a Wayland session (weston nested on that Xvfb, with a seat; no X display): it must
#     speak Wayland with its app id, draw its window, and end cleanly;
#   - with the helper installed, under X11 again, and the helper must be where it looks.
# Uses the mirror this machine's apt uses.
# Usage: scripts/package_install_test.sh [PLAYER.deb [HELPER.deb]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$top"/build-deb/radio-zelvorna_*.deb 2>/dev/null | head -n 1)}
visit=${2:-$(ls "$top"/build-deb/radio-zelvorna-visit_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] && [ -f "$visit" ] || { echo "no packages: run scripts/package.sh first" >&2; exit 2; }
. "$top/scripts/debian_root.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/zelvorna-debian-root.XXXXXX")
trap 'debian_root_remove "$root"' EXIT
app_id=br.com.radiozelvorna.Ouvinte
title="Rádio Zelvorna - A Melhor"

echo "package test: a fresh Debian 12 root in $root"
debian_root_create "$root"
cp "$deb" "$visit" "$root/tmp/"
player=/tmp/$(basename "$deb")
helper=/tmp/$(basename "$visit")
in_root() { debian_root_run "$root" "$@"; }
in_root apt-get update -qq

# What apt would fetch and use for each way, asked before anything is installed.
closure() {
    local what=$1
    shift
    in_root apt-get install --assume-no "$@" 2>/dev/null |
        grep -E '^(Need to get|After this operation)' | sed "s/^/package test: $what: /" || true
}
closure "the player alone (--no-install-recommends)" --no-install-recommends "$player"
closure "the player as installed by default (with the statistics helper)" "$player" "$helper"

in_root apt-get install -y -qq --no-install-recommends "$player" >/dev/null
echo "package test: the player installed without recommends"
wayland_kb=$(in_root dpkg-query -W -f '${Package} ${Installed-Size}\n' |
    awk '/wayland|wlshell/ {sum += $2} END {print sum + 0}')
echo "package test: qt6-wayland and the Wayland libraries it brings: ${wayland_kb} kB installed"
[ ! -e "$root/usr/libexec/radio-zelvorna/zelvorna-visit" ] ||
    { echo "package test: the statistics helper came without being asked for" >&2; exit 1; }
# The test's own tools, after the player's closure has been measured.
in_root apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils weston >/dev/null

# Under X11: the window, its class against the desktop file, a clean end on SIGTERM.
x11_session() {
    in_root env TITLE="$title" sh -c '
        export QTWEBENGINE_DISABLE_SANDBOX=1 SDL_AUDIODRIVER=dummy HOME=/root
        export XDG_RUNTIME_DIR=$(mktemp -d) && chmod 700 "$XDG_RUNTIME_DIR"
        xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
            Radio_Zelvorna & app=\$!
            for i in \$(seq 1 100); do
                xwininfo -root -tree | grep -q \"\$TITLE\" && break
                sleep 0.1
            done
            window=\$(xwininfo -root -tree | grep \"\$TITLE\" | awk \"{print \\\$1}\" | head -n 1)
            [ -n \"\$window\" ] || { echo no window; exit 1; }
            xprop -id \$window WM_CLASS
            sleep 2
            kill -0 \$app || { echo the program ended by itself; exit 1; }
            kill -TERM \$app; wait \$app; echo exit status \$?
        "'
}
x11_out=$(x11_session)
echo "$x11_out" | sed 's/^/package test: X11: /'
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")
[ "$desktop_class" = "$app_id" ] ||
    { echo "package test: the desktop file names no StartupWMClass $app_id" >&2; exit 1; }
echo "$x11_out" | grep -qF "WM_CLASS(STRING) = \"$desktop_class\", \"$desktop_class\"" ||
    { echo "package test: the window's WM_CLASS does not match the desktop file" >&2; exit 1; }
echo "$x11_out" | grep -q "exit status 0" ||
    { echo "package test: the program did not end cleanly under X11" >&2; exit 1; }

# A Wayland session as GNOME's: XDG_SESSION_TYPE=wayland, no X display. The client's protocol
# log shows what it said to the compositor.
wayland_out=$(in_root sh -c '
    export QTWEBENGINE_DISABLE_SANDBOX=1 SDL_AUDIODRIVER=dummy HOME=/root
    export XDG_RUNTIME_DIR=$(mktemp -d) && chmod 700 "$XDG_RUNTIME_DIR"
    xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
        weston --backend=x11-backend.so --socket=wayland-test --use-pixman --width=800 \
            --height=1000 >\$XDG_RUNTIME_DIR/weston.log 2>&1 & compositor=\$!
        for i in \$(seq 1 100); do
            [ -S \$XDG_RUNTIME_DIR/wayland-test ] && break
            sleep 0.1
        done
        env -u DISPLAY XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-test \
            WAYLAND_DEBUG=client timeout -s TERM --preserve-status 6 Radio_Zelvorna \
            >\$XDG_RUNTIME_DIR/app.log 2>&1
        echo exit status \$?
        grep -o \"set_app_id([^)]*)\" \$XDG_RUNTIME_DIR/app.log | head -n 1
        echo surfaces drawn \$(grep -c \"wl_surface@[0-9]*\\.attach\" \$XDG_RUNTIME_DIR/app.log)
        grep -m 1 \"Could not\" \$XDG_RUNTIME_DIR/app.log || true
        kill \$compositor
    "')
echo "$wayland_out" | sed 's/^/package test: Wayland: /'
echo "$wayland_out" | grep -qF "set_app_id(\"$app_id\")" ||
    { echo "package test: the window did not speak Wayland with its app id" >&2; exit 1; }
echo "$wayland_out" | grep -qE "surfaces drawn [1-9]" ||
    { echo "package test: the window drew nothing on Wayland" >&2; exit 1; }
echo "$wayland_out" | grep -q "exit status 0" ||
    { echo "package test: the program did not end cleanly on Wayland" >&2; exit 1; }

# The default install: the helper beside the player, which runs as before.
in_root apt-get install -y -qq "$helper" >/dev/null
[ -x "$root/usr/libexec/radio-zelvorna/zelvorna-visit" ] ||
    { echo "package test: the statistics helper is not where the player looks" >&2; exit 1; }
x11_session | grep -q "exit status 0" ||
    { echo "package test: the program did not run with its statistics helper" >&2; exit 1; }
echo "package test: installed both ways; the program ran under X11 and on Wayland and ended cleanly"
