#!/usr/bin/env bash
# Builds the Debian package of a build folder, installs it into a scratch root
# with dpkg, checks its layout, its metadata and lintian's verdict, then runs
# the installed program as an unprivileged user in the test network
# (installed.py) and checks that nothing below the scratch root's /usr changed.
#
#   tests/package/run.sh BUILD_DIR VERSION
#
# Exits 77 (skipped) where the machine cannot run it.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR VERSION" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
VERSION=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (dpkg --root, namespaces, another user)"; exit 77; }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian \
            Xvfb xdotool xdpyinfo python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
getent passwd nobody >/dev/null || { echo "SKIP: no user nobody"; exit 77; }

ARTIFACTS=$ROOT/artifacts/package
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d /tmp/pelnix-package.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
chmod 0755 "$WORK"  # the unprivileged user runs the program from in here
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- the package -------------------------------------------------------------------------------
if ! cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$ARTIFACTS/cpack.log" 2>&1; then
    cat "$ARTIFACTS/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
DEB=$(ls "$WORK"/out/pelnix_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || { echo "FAIL: no pelnix_*.deb made"; exit 1; }
cp "$DEB" "$ARTIFACTS/"
echo "package: $(basename "$DEB")"
dpkg-deb -I "$DEB" >"$ARTIFACTS/control.txt"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = pelnix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION-1" ] || fail "Version $(field Version), expected $VERSION-1"
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
echo "Depends: $depends"
# From the program's shared libraries (dpkg-shlibdeps), not a hand-made list.
for lib in libc6 'libwxgtk3\.2-[0-9]+' 'libwxbase3\.2-[0-9]+' 'libstdc\+\+6'; do
    echo "$depends" | grep -Eq "(^|, )($lib)[^,]* \(>= " || fail "Depends lacks a versioned $lib"
done
# The toolkit's own texts in the user's language (no library of it to find).
echo "$depends" | grep -Eq "(^|, )wx3\.2-i18n(,|$| )" || fail "Depends lacks wx3.2-i18n"

# ---- installation into a scratch root ---------------------------------------------------------
SCRATCH=$WORK/root
mkdir -p "$SCRATCH/var/lib/dpkg/info" "$SCRATCH/var/lib/dpkg/updates" "$SCRATCH/var/lib/dpkg/triggers"
touch "$SCRATCH/var/lib/dpkg/status" "$SCRATCH/var/lib/dpkg/available"
# The scratch root holds no libraries: their presence is the host's business.
if ! dpkg --root="$SCRATCH" --force-depends --force-script-chrootless --force-bad-path \
        --path-include='/*' -i "$DEB" >"$ARTIFACTS/dpkg.log" 2>&1; then
    cat "$ARTIFACTS/dpkg.log"
    echo "FAIL: dpkg -i"
    exit 1
fi
status=$(dpkg --root="$SCRATCH" -s pelnix 2>/dev/null | sed -n 's/^Status: //p')
[ "$status" = "install ok installed" ] || fail "dpkg status '$status'"
dpkg --root="$SCRATCH" -L pelnix >"$ARTIFACTS/files.txt"

U=$SCRATCH/usr
for f in bin/pelnix lib/pelnix/Pelnix; do
    [ -f "$U/$f" ] && [ -x "$U/$f" ] || fail "/usr/$f is not an executable file"
done
[ "$(readlink "$U/lib/pelnix/res")" = ../../share/pelnix/res ] || fail "/usr/lib/pelnix/res is not the link to the data"
for f in share/pelnix/res/Vide_Vid.xrc share/pelnix/res/Pelnix.ini share/pelnix/res/system-install \
         share/pelnix/res/GeneralPelnix.png share/pelnix/res/4.0/banner.png \
         share/pelnix/res/img/btn_refresh.png \
         share/pelnix/res/Lang/de_DE/Pelnix.mo share/pelnix/res/Lang/de_DE/Rori_VED.mo \
         share/applications/net.pelnix.Pelnix.desktop share/metainfo/net.pelnix.Pelnix.metainfo.xml \
         share/man/man1/pelnix.1.gz share/doc/pelnix/copyright share/doc/pelnix/changelog.Debian.gz; do
    [ -f "$U/$f" ] || fail "/usr/$f missing"
done
for size in 16 22 24 32 48 64 128 256; do
    icon=$U/share/icons/hicolor/${size}x${size}/apps/pelnix.png
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon" 2>/dev/null)
    [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size}: $dims"
done
# Nothing a run of the build's own copy may have left in its res/.
for f in WOL.ini PelNix.lock; do
    [ ! -e "$U/share/pelnix/res/$f" ] || fail "the package ships res/$f"
done
cmp -s "$U/share/pelnix/res/Pelnix.ini" "$ROOT/res/Pelnix.ini" || fail "res/Pelnix.ini differs from the defaults"
if grep -q 'cli' "$ARTIFACTS/files.txt"; then
    [ -x "$U/bin/pelnix-cli" ] && [ -f "$U/share/man/man1/pelnix-cli.1.gz" ] || fail "pelnix-cli without its manual page"
fi

# ---- metadata and lintian ------------------------------------------------------------------------
desktop-file-validate "$U/share/applications/net.pelnix.Pelnix.desktop" >"$ARTIFACTS/desktop-file-validate.txt" 2>&1 \
    || { cat "$ARTIFACTS/desktop-file-validate.txt"; fail "desktop-file-validate"; }
# --no-net: the screenshot and home page addresses are not fetched.
appstreamcli validate --no-net --explain "$U/share/metainfo/net.pelnix.Pelnix.metainfo.xml" \
    >"$ARTIFACTS/appstreamcli.txt" 2>&1 || { cat "$ARTIFACTS/appstreamcli.txt"; fail "appstreamcli validate"; }
META=$U/share/metainfo/net.pelnix.Pelnix.metainfo.xml
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$META" \
    || fail "the AppStream file names no project_license GPL-3.0-or-later"
! grep -q '<screenshot' "$META" || fail "the AppStream file still lists a screenshot"
lintian --tag-display-limit 0 --display-info "$DEB" >"$ARTIFACTS/lintian.txt" 2>&1
grep -E '^[WI]: ' "$ARTIFACTS/lintian.txt" | sed 's/^/lintian: /'
if grep -q '^E: ' "$ARTIFACTS/lintian.txt"; then
    grep '^E: ' "$ARTIFACTS/lintian.txt"
    fail "lintian reports errors"
fi
if grep -Eiq '^[EW]: .*(copyright|licen[cs]e)' "$ARTIFACTS/lintian.txt"; then
    fail "lintian warns about the licence or the copyright file"
fi

# ---- the licence --------------------------------------------------------------------------------
# Machine-readable (DEP-5), every paragraph under GPL-3.0-or-later, the full
# text taken from the system (common-licenses) as Debian policy asks.
COPYRIGHT=$U/share/doc/pelnix/copyright
head -n 1 "$COPYRIGHT" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
licences=$(sed -n 's/^License: *//p' "$COPYRIGHT" | sort -u)
[ "$licences" = GPL-3.0-or-later ] || fail "copyright licences: '$licences', expected GPL-3.0-or-later"
grep -q '/usr/share/common-licenses/GPL-3' "$COPYRIGHT" || fail "the copyright file does not point at the licence text"
cmp -s "$ROOT/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the full text of the GPL version 3"

# ---- the installed program, as an unprivileged user in the test network ----------------------------
snapshot() {
    (cd "$SCRATCH" && find usr -printf '%p %y %m %U:%G %s %T@ %l\n' | sort
     cd "$SCRATCH" && find usr -type f -print0 | sort -z | xargs -0 sha256sum)
}
snapshot >"$WORK/before.txt"
PX_PKG_ROOT=$SCRATCH PX_PKG_WORK=$WORK "$ROOT/tools/testnet.sh" run --lans 1 -- \
    python3 "$ROOT/tests/package/installed.py" installed_package \
    --bin "$SCRATCH/usr/lib/pelnix" --artifacts "$ARTIFACTS" --timeout 150
rc=$?
if [ $rc -eq 77 ]; then exit 77; fi
[ $rc -eq 0 ] || fail "the installed program's scenario"
snapshot >"$WORK/after.txt"
if ! diff -u "$WORK/before.txt" "$WORK/after.txt" >"$ARTIFACTS/installation-changes.diff"; then
    cat "$ARTIFACTS/installation-changes.diff"
    fail "the installation folder changed while the program ran"
fi

[ $failures -eq 0 ] || { echo "FAIL: $failures check(s)"; exit 1; }
echo "PASS package"
