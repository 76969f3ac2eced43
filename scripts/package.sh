#!/usr/bin/env bash
# Builds the Debian package of Brellon (build-deb/brellon_VERSION-1_ARCH.deb) and inspects it:
# its files must be exactly what an install puts under /usr, its dependencies only the runtime
# libraries the programs need, nothing of the build, and lintian must find no error and no
# warning in it.
# usage: scripts/package.sh   (BRELLON_PACKAGE_DIR picks the build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRELLON_PACKAGE_DIR:-$root/build-deb}"
"$root/scripts/install-deps.sh"
# Hardened as Debian builds its packages: the distribution's own flags where dpkg-buildflags is
# there (with every hardening feature, bindnow included), the same features by hand elsewhere.
if command -v dpkg-buildflags >/dev/null; then
    flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
    cxxflags="$(flag CPPFLAGS) $(flag CXXFLAGS)"
    ldflags="$(flag LDFLAGS)"
else
    cxxflags="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security"
    ldflags="-Wl,-z,relro -Wl,-z,now"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBRELLON_TESTS=OFF -DBRELLON_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/brellon_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/brellon_*.deb)"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== $deb"
dpkg-deb -f "$deb"
echo "== files"
listing="$(dpkg-deb -c "$deb")"
echo "$listing"

# The files (not the folders) are those of an install, under /usr.
files="$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sed 's|^\./usr/||' | LC_ALL=C sort)"
wanted="$(LC_ALL=C sort "$root/tests/install/installed-files.txt")"
diff -u <(echo "$wanted") <(echo "$files") >&2 || fail "the package's files differ from an install"
# Owned by root, programs executable, nothing writable by others.
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$listing" ||
    fail "files not owned by root"
awk '$1 ~ /^.{8}w/ { print; bad = 1 } END { exit bad }' <<<"$listing" ||
    fail "files writable by everyone"
for program in brellon brellon-catalogue; do
    grep -Eq "^-rwxr-xr-x .* \./usr/bin/$program$" <<<"$listing" || fail "$program is not executable"
done

# Dependencies: the Qt 6 runtime libraries (with the platform plugins) and the C and C++
# runtime they are built on; no development package, no tool of the build.
depends="$(dpkg-deb -f "$deb" Depends)"
[ -n "$depends" ] || fail "the package has no dependencies"
for needed in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | while read -r package; do
    case "$package" in
    libqt6*[0-9] | qt6-qpa-plugins | libc6 | libstdc++6 | libgcc-s1) ;;
    *) fail "unexpected dependency $package" ;;
    esac
done
[ "$(dpkg-deb -f "$deb" Package)" = brellon ] || fail "the package is not named brellon"
# Nothing in it points at a placeholder address or name.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -R "$deb" "$tmp/deb"
if grep -rlaiE 'example\.(org|com)|org\.example' "$tmp/deb" >&2; then
    fail "the package names a placeholder (example.org, example.com or org.example)"
fi

# Debian's own checker: no error and no warning (notes and hints are shown, not counted).
echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed"
status=0
lintian --fail-on error,warning --tag-display-limit 0 --display-info "$deb" >"$tmp/lintian" 2>&1 ||
    status=$?
cat "$tmp/lintian"
if [ "$status" -ne 0 ] || grep -Eq '^[EW]: ' "$tmp/lintian"; then
    fail "lintian: $(grep -c '^E: ' "$tmp/lintian") errors, $(grep -c '^W: ' "$tmp/lintian") warnings (exit status $status)"
fi
echo "== ok: $deb"
