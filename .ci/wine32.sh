#!/usr/bin/env bash
# Makes this Debian machine run 32-bit Windows programs: the i386 Wine loader
# (wine32:i386) under qemu's user-mode emulation, for kernels whose own 32-bit
# execution is switched off. Each step runs only if its result is missing;
# if one cannot be done, the script stops with one line naming it.
#
#   .ci/wine32.sh [DIR]     DIR (default build-win32) receives qemu-i386
#
# - Debian 12's own qemu (7.2) cannot run Wine ("failed to map the shared user
#   data"); the one in the backports suite can. Only its qemu-i386 is taken,
#   unpacked into DIR: the system's packages stay as they are.
# - Wine starts helpers of its own (preloader, child processes), so i386 ELF
#   files must run by themselves: binfmt_misc hands them to that qemu-i386.
#   The F flag opens it once, at registration.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-win32}")
qemu=$dir/qemu-i386
entry=/proc/sys/fs/binfmt_misc/rsexp-i386
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

step="" work=""
trap 'rc=$?; [ -z "$work" ] || rm -rf -- "$work"
      [ $rc -eq 0 ] || echo "wine32 setup failed at: $step" >&2' EXIT

. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
backports=$codename-backports
stale=""  # apt lists to fetch again

step="apt source for $backports"
if ! cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | grep -qw -- "$backports"; then
    # The archive address is the one the machine already uses for $codename.
    uri=""; signed=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # deb822 stanzas, separated by blank lines.
        read -r uri signed < <(awk -v suite="$codename" '
            function stanza() { if (has && uri != "" && !done) { print uri, signed; done = 1 }
                                has = 0; uri = ""; signed = "" }
            /^[[:space:]]*$/ { stanza() }
            /^URIs:/ { uri = $2 }
            /^Signed-By:/ { signed = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
            END { stanza() }' /etc/apt/sources.list.d/debian.sources) || true
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        # One-line form: deb [options] URI SUITE COMPONENTS...
        uri=$(sed -E 's/\[[^]]*\]//' /etc/apt/sources.list |
              awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2; exit }')
    fi
    [ -n "$uri" ] || { step="$step: no apt source carries $codename"; exit 1; }
    {
        echo "Types: deb"
        echo "URIs: $uri"
        echo "Suites: $backports"
        echo "Components: main"
        [ -z "$signed" ] || echo "Signed-By: $signed"
    } | $sudo tee /etc/apt/sources.list.d/rsexp-backports.sources >/dev/null
    stale=1
fi

step="i386 packages (dpkg --add-architecture i386)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    stale=1
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
step="apt-get update"
if [ -n "$stale" ] || ! installed wine32:i386 || [ ! -x "$qemu" ]; then
    $sudo apt-get update -q >/dev/null
fi

step="apt-get install wine wine64 wine32:i386"
missing=()
for p in wine wine64 wine32:i386; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

step="qemu-i386 from $backports into $dir"
if [ ! -x "$qemu" ]; then
    work=$(mktemp -d)
    (cd "$work" && apt-get download -q -o APT::Sandbox::User=root -t "$backports" qemu-user >/dev/null)
    dpkg-deb -x "$work"/qemu-user_*.deb "$work/root"
    mkdir -p "$dir"
    cp "$work/root/usr/bin/qemu-i386" "$qemu"
fi
"$qemu" --version | head -n 1

step="binfmt_misc mounted"
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi

step="binfmt_misc entry for i386 ELF files"
if [ ! -e "$entry" ] || ! grep -qx enabled "$entry"; then
    [ ! -e "$entry" ] || echo -1 | $sudo tee "$entry" >/dev/null
    # ELF, 32-bit, little-endian, executable or shared object (e_type 2 or
    # 3, hence the mask 0xfe), machine 3 (i386).
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":rsexp-i386:M::$magic:$mask:$qemu:F" | $sudo tee /proc/sys/fs/binfmt_misc/register >/dev/null
fi

step="the i386 Wine loader runs (/usr/lib/wine/wine --version)"
/usr/lib/wine/wine --version
step=""
