# Sourced by the benchmarks' scripts: install_missing PACKAGE... installs those of the
# Debian packages that are not installed yet (as root, or through sudo) and then sets
# INSTALLED=yes; fails when apt-get does.
install_missing()
{
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    echo "installing ${missing[*]}"
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
    INSTALLED=yes
}
